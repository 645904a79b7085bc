// telvar-tile preprocess: downloaded tiles into their stored form, through
// TileFile::preProcess.

#include <CLI/CLI.hpp>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include <telvar/tile_file.h>

#include "tools/cli/aes_key.h"
#include "tools/cli/commands.h"
#include "tools/common/file_io.h"
#include "tools/common/output_file.h"
#include "tools/common/result_text.h"

namespace telvar {
namespace cli {
namespace {

// Turns the parsed options into a batch run. AddPreprocessCommand binds them to one shared
// PreprocessOptions, and the command's callback hands that to RunPreprocess, which checks the
// option combination, reads the key and compares the output paths with the inputs. Only then does
// PreprocessOne read, convert and write the downloads one by one. The overwrite check and the
// write both take their path from OutputPath, so they cannot disagree.
struct PreprocessOptions {
  std::vector<std::string> downloads;
  KeyOptions key;
  bool uncompressed = false;
  unsigned int expected_size = 0;
  CLI::Option* expected_size_option = nullptr;
  std::string output;
  std::string out_dir;
};

// With -o the path is used as given. Otherwise the download's directories are dropped: "in/a/t1"
// with --out-dir "out" gives "out/t1", and a name without a slash is appended whole.
std::string OutputPath(const PreprocessOptions& options,
                       const std::string& download) {
  if (!options.output.empty()) return options.output;
  const size_t slash = download.rfind('/');
  return options.out_dir + "/" +
         (slash == std::string::npos ? download : download.substr(slash + 1));
}

int PreprocessOne(const PreprocessOptions& options, const AesKeyBytes& key,
                  const std::string& download) {
  const std::string output = OutputPath(options, download);
  common::Bytes data;
  std::string error;
  if (!common::ReadWholeFile(download, &data, &error)) {
    return common::ReportError(download, error);
  }
  // preProcess takes the length as an unsigned int; without this check the cast below would
  // silently drop the high bits of a larger size.
  if (data.size() > UINT_MAX) {
    return common::ReportError(download,
                               "too large for preProcess (over 4 GiB)");
  }
  // Asks whether the option was typed, not whether its value is nonzero, so an explicit 0 differs
  // from leaving it out.
  const bool has_expected_size = options.expected_size_option->count() > 0;
  std::unique_ptr<TileFile> tile(TileFile::createInstance());
  void* result_buffer = nullptr;
  unsigned int result_size = 0;
  // The third argument says that the plaintext is compressed, hence the inverted flag. Output is
  // written only after a result of 0, so a failed download leaves an existing output file as it
  // was.
  const int result = tile->preProcess(
      true, key.data(), !options.uncompressed, has_expected_size,
      options.expected_size, data.data(),
      static_cast<unsigned int>(data.size()), &result_buffer, &result_size);
  if (result != 0) return common::ReportFailure(download, "preProcess", result);
  const unsigned char* stored = static_cast<unsigned char*>(result_buffer);
  error = common::ReplaceFile(output, stored, result_size);
  if (!error.empty()) return common::ReportError(output, error);
  return 0;
}

int RunPreprocess(const PreprocessOptions& options) {
  // The two sides are equal when both options are missing and also when both are given, so one
  // comparison rejects both cases.
  if (options.output.empty() == options.out_dir.empty()) {
    return common::ReportUsageError(
        "preprocess: give exactly one of -o and --out-dir");
  }
  // OutputPath returns the same -o path for every download, so a second one would replace the
  // first one's result.
  if (!options.output.empty() && options.downloads.size() > 1) {
    return common::ReportUsageError(
        "preprocess: -o takes one download; use --out-dir for several");
  }
  AesKeyBytes key;
  std::string error;
  // The key is read once, ahead of the loops, and shared by all downloads; a bad key ends the run
  // before any output is written.
  if (!ReadAesKey(options.key, &key, &error))
    return common::ReportUsageError(error);
  // Any output may be another download's input: all are checked before
  // the first is written.
  for (const std::string& download : options.downloads) {
    const std::string output = OutputPath(options, download);
    const std::string overwritten =
        common::InputOverwrittenBy(output, options.downloads);
    if (!overwritten.empty()) {
      return common::ReportError(
          output, "output would replace the download " + overwritten);
    }
  }
  int status = 0;
  for (const std::string& download : options.downloads) {
    // A failure is remembered but does not stop the loop, so the remaining downloads are still
    // converted.
    if (PreprocessOne(options, key, download) != 0) status = 1;
  }
  return status;
}

}  // namespace

void AddPreprocessCommand(CLI::App* preprocess, int& exit_status) {
  // CLI11 keeps references to these fields and fills them while parsing, after this function has
  // returned. The callback's copy of the shared pointer keeps them alive; exit_status is held by
  // reference and must outlive the parse.
  auto options = std::make_shared<PreprocessOptions>();
  preprocess->footer(
      "Read downloaded tiles, decrypt (and unless --uncompressed inflate) "
      "them with the library's preProcess and write their stored form, to "
      "-o FILE for one download or as DIR/NAME for each with --out-dir. A "
      "compressed download needs --expected-size, the largest stored size "
      "to accept. Outputs appear complete or not at all; a download that "
      "fails is reported with preProcess's code and the exit status is 1.");
  preprocess->add_option("DOWNLOAD", options->downloads, "downloaded tiles")
      ->required();
  AddKeyOptions(preprocess, &options->key);
  preprocess->add_flag("--uncompressed", options->uncompressed,
                       "the plaintext is the stored digest and tile body "
                       "as they are");
  options->expected_size_option =
      preprocess->add_option("--expected-size", options->expected_size,
                             "expected size of the stored tile in bytes");
  preprocess->add_option("-o,--output", options->output,
                         "stored tile to write ('-' for stdout)");
  preprocess->add_option("--out-dir", options->out_dir,
                         "directory for the stored tiles");
  preprocess->callback(
      [options, &exit_status] { exit_status = RunPreprocess(*options); });
}

}  // namespace cli
}  // namespace telvar
