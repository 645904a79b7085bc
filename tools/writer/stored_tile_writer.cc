// Placeholder: the stored tile writer lands with its own change.
