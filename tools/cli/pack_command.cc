// telvar-tile pack: a stored tile wrapped into its downloaded form, the
// input of preprocess.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <memory>
#include <string>

#include "tools/cli/aes_key.h"
#include "tools/cli/commands.h"
#include "tools/common/file_io.h"
#include "tools/common/hex_text.h"
#include "tools/common/output_file.h"
#include "tools/common/result_text.h"
#include "tools/writer/download_writer.h"

namespace telvar {
namespace cli {
namespace {

struct PackOptions {
  std::string stored;
  std::string output;
  KeyOptions key;
  bool uncompressed = false;
  // Hex text as given; empty leaves the choice of the IV to the writer.
  std::string iv;
};

// The key and the IV are checked before the tile is read, so a usage error leaves the files alone.
int RunPack(const PackOptions& options) {
  AesKeyBytes key;
  std::string error;
  if (!ReadAesKey(options.key, &key, &error))
    return common::ReportUsageError(error);
  writer::DownloadWriter download_writer(key);
  if (!options.iv.empty()) {
    common::Bytes iv;
    // The length test is needed as well as the parse: the bytes come in a vector of any length,
    // and the copy below would run past the end of `fixed` if there were more than it holds.
    if (!common::ParseHex(options.iv, &iv) ||
        iv.size() != writer::Iv().size()) {
      return common::ReportUsageError("--iv: expected 32 hex digits");
    }
    writer::Iv fixed;
    std::copy(iv.begin(), iv.end(), fixed.begin());
    download_writer.setIv(fixed);
  }
  // Checked before reading, since the output would take the place of the stored tile.
  if (!common::InputOverwrittenBy(options.output, {options.stored}).empty()) {
    return common::ReportError(options.output,
                               "output would replace the tile read");
  }
  common::Bytes stored;
  if (!common::ReadWholeFile(options.stored, &stored, &error)) {
    return common::ReportError(options.stored, error);
  }
  const writer::DownloadVariant variant =
      options.uncompressed ? writer::DownloadVariant::kUncompressed
                           : writer::DownloadVariant::kCompressed;
  common::Bytes download;
  // The writer returns just true or false, so the message lists the possible causes.
  if (!download_writer.write(stored, variant, &download)) {
    return common::ReportError(
        options.stored,
        "cannot pack: no copyright digits, or the file ends "
        "before its tile body (or compression or encryption "
        "failed)");
  }
  // The download is complete in memory before the output is touched, so a failed pack leaves an
  // existing output as it was.
  error = common::ReplaceFile(options.output, download);
  if (!error.empty()) return common::ReportError(options.output, error);
  return 0;
}

}  // namespace

// The callback shares ownership of the options, which keeps the fields in place while parsing
// writes to them.
void AddPackCommand(CLI::App* pack, int& exit_status) {
  auto options = std::make_shared<PackOptions>();
  pack->footer(
      "Read a stored tile and write its downloaded form: the copyright "
      "prefix in clear, an IV, then the AES-128-CBC ciphertext of the "
      "stored digest and the zlib-compressed (or, with --uncompressed, "
      "plain) tile body. The stored file's IV block is replaced by the IV "
      "(random unless --iv). The output appears complete or not at all.");
  pack->add_option("STORED", options->stored, "stored tile file")->required();
  pack->add_option("-o,--output", options->output,
                   "downloaded tile to write ('-' for stdout)")
      ->required();
  // The key options belong to the same shared struct, so they live as long as the others.
  AddKeyOptions(pack, &options->key);
  pack->add_flag("--uncompressed", options->uncompressed,
                 "encrypt the tile body without compressing it");
  pack->add_option("--iv", options->iv, "the IV as 32 hex digits");
  pack->callback([options, &exit_status] { exit_status = RunPack(*options); });
}

}  // namespace cli
}  // namespace telvar
