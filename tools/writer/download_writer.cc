// Placeholder: the downloaded tile writer lands with its own change.
