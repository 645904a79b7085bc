/*
 * Turns the numeric result codes of library operations into words, both for error messages and for
 * generated documentation. A single constant table, grouped by operation, feeds the lookup of one
 * code as well as the Markdown and tab-separated dumps, so an edit there changes messages and
 * documents together. A reported failure first passes a special case for a stored tile that cannot
 * be read, which asks the system for the reason, and otherwise goes to the table lookup. The
 * reporting functions print one line on standard error and hand back an exit status.
 */
#include "tools/common/result_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace telvar {
namespace common {
namespace {

// Pairs a code with its meaning. The text is a string literal, so nobody has to free it. It is
// copied unescaped into a Markdown table cell and a TSV field, so a pipe, tab or line break in it
// would break the row.
struct CodeText {
  int code;
  const char* text;
};

struct OperationCodes {
  // Compared in full and with case against the name a caller passes, and also printed as the
  // section heading and as the first TSV field. Renaming it here therefore changes lookups and
  // documents alike.
  const char* operation;
  // What the operation is, for the generated documentation.
  const char* summary;
  // In the order the operation tests its failure sites.
  std::vector<CodeText> codes;
};

// The library's result codes, as its operations document them. The order of
// the entries is the order in which each operation checks.
const std::vector<OperationCodes>& Tables() {
  // Built on the first call and kept until the program ends, so pointers and references into it
  // stay valid between calls. Codes need not ascend: preProcess lists 8, 20, 9, 10, 22, 21, so a
  // search must not assume sorted numbers. A 0 entry is present just where 0 has a meaning of its
  // own, as for PartialTileContainsPoint.
  static const std::vector<OperationCodes> tables = {
      {"setFileNameDup",
       "TileFile::setFileNameDup: names a tile file object (once).",
       {{2, "no file name given"},
        {3, "a name is already set, or no memory for the copy"}}},
      {"loadHeaderAndIndex",
       "TileFile::loadHeaderAndIndex: opens a stored tile, checks its "
       "digest, fixed fields and header and reads the MAC index.",
       {{2,
         "the file cannot be opened or read: missing, unreadable, shorter "
         "than 4 bytes or not starting with four copyright digits"},
        {3, "the digest of the tile body cannot be computed"},
        {4, "seek to the end of the copyright prefix failed"},
        {10, "the file ends inside the IV block"},
        {11, "the file ends inside the stored digest"},
        {12, "the stored digest differs from the SHA-1 of the tile body"},
        {13, "the file ends inside the tile magic"},
        {14, "the tile magic is not 12 34 56 78"},
        {15, "the file ends inside the tag"},
        {16, "the tag is not \"ASN1\""},
        {17, "the file ends inside the header length"},
        {18, "the header length is not less than the file size"},
        {19, "no memory for the header"},
        {20, "the file ends inside the header"},
        {21, "the header does not decode"},
        {22, "the header has APs but no offset_MAC_section"},
        {23, "the header has APs but no offset_AP_section"},
        {24, "the header has APs but no size_per_AP_record"},
        {25, "seek to the MAC section failed"},
        {26, "no memory for the MAC section"},
        {27, "the file ends inside the MAC section"},
        {28, "the MAC index cannot be sized"},
        {101,
         "a MAC section entry is no access point MAC (all 00 or all FF)"}}},
      {"lookup",
       "TileFile::lookup (position form): finds a MAC in the MAC index and "
       "decodes its AP record.",
       {{2, "the tile is not loaded"},
        {3, "the tile has no APs (MAC index empty)"},
        {4, "the search start lies beyond the last entry"},
        {10, "the matching AP record cannot be decoded"}}},
      {"writeCsv",
       "TileFile::writeCsv: writes every AP of a loaded tile as CSV.",
       {{2, "the tile is not loaded"},
        {3, "the tile file cannot be opened"},
        {4, "no output path given"},
        {5, "the output file cannot be created"},
        {6, "the header line cannot be written"},
        {101, "an AP record cannot be decoded"},
        {102, "a data line cannot be written"}}},
      {"preProcess",
       "TileFile::preProcess: turns a downloaded tile (AES-128-CBC, "
       "optionally zlib) into its stored form.",
       {{2, "no place for the result buffer"},
        {3, "no place for the result size"},
        {4, "encrypted input but no key"},
        {5, "an expected size of 0"},
        {6, "no input data"},
        {7, "the input is empty"},
        {8, "the previous result buffer cannot be released"},
        {20, "no memory for the result buffer"},
        {9,
         "the input does not start with four copyright digits (or is "
         "shorter than 4 bytes)"},
        {10, "the copyright prefix is longer than the input"},
        {22, "the input is not marked as encrypted"},
        {21,
         "decryption failed: wrong key, a ciphertext length that is not a "
         "multiple of 16, or less than an IV and one block after the prefix"},
        {23, "a compressed download needs an expected size"},
        {24, "the plaintext is too short to hold a digest and a zlib stream"},
        {25, "no memory for the inflation scratch"},
        {26, "zlib ran out of memory"},
        {27, "the inflated tile is larger than the expected size"},
        {28, "the zlib stream is corrupt (or the download is uncompressed)"},
        {29, "zlib failed for an unknown reason"},
        {30, "the inflated tile does not fit the result buffer"}}},
      {"decodeHeader",
       "TileFileImp::decodeHeader: decodes an aligned-PER tile header into "
       "the header copy.",
       {{2, "no header bytes given"},
        {3, "the decode buffer cannot be made ready"},
        {4,
         "the header does not decode: cut short, malformed, or a value "
         "outside its constraint"}}},
      {"encode",
       "TileFileImp::encode: encodes the header copy in aligned PER.",
       {{4,
         "the encoder failed: a value outside its constraint (formatVersion, "
         "contentVersion, max_age_hour or level_of_detail 0, "
         "size_per_AP_record below 3, num_bytes_for_distance outside 1..4, "
         "distance_unit_in_meters 0)"}}},
      {"getEncodedLength",
       "TileFileImp::getEncodedLength: the length of the held encoding.",
       {{2, "no encoding is held"},
        {3, "no place for the length"},
        {4, "the held encoding is empty"}}},
      {"getEncodedBuffer",
       "TileFileImp::getEncodedBuffer: the octets of the held encoding.",
       {{2, "no encoding is held"},
        {3, "no place for the pointer"},
        {4, "the buffer yields no octets"}}},
      {"visit",
       "TileUsageRecorder::visit: records a position fix as a visit of the "
       "tiles that hold it and an adjacency of those close to it.",
       {{2, "no tile list associated"},
        {101, "a visit record cannot be merged into its tile's history"},
        {102, "an adjacency record cannot be merged into its tile's history"}}},
      {"hit",
       "TileUsageRecorder::hit: records each AP lookup of a fix as a hit, "
       "an unconfirmed hit or an outlier of the tiles that hold the AP.",
       {{2, "no tile list associated"},
        {101, "a scan record's MAC cannot be read"},
        {102, "the tile's position lookup failed"},
        {103, "a record cannot be merged into its tile's history"}}},
      {"saveToFileIfDirty",
       "TileUsageRecorder::saveToFileIfDirty: writes the usage history file "
       "when something changed (0 also when nothing did, and for an empty "
       "tile list, which removes the file).",
       {{2, "no path given"},
        {3, "no tile list associated"},
        {4,
         "the new file cannot be created beside the old one (folder "
         "missing, not writable, or full), or no memory for its image"},
        {5, "writing the zero digest field failed"},
        {6, "writing the tile count failed"},
        {101, "writing a tile entry's record count failed"},
        {102, "writing a tile entry's latitude failed"},
        {103, "writing a tile entry's longitude failed"},
        {104, "writing a tile entry's latitude step failed"},
        {105, "writing a tile entry's longitude step failed"},
        {201, "writing a record's timestamp failed"},
        {202, "writing a record's visitCount failed"},
        {203, "writing a record's adjacentCount failed"},
        {204, "writing a record's hitCount failed"},
        {205, "writing a record's unconfirmedHitCount failed"},
        {206, "writing a record's outlierCount failed"},
        {10, "seeking to offset 20 failed"},
        {11, "computing the digest failed"},
        {12, "seeking to offset 0 failed"},
        {13, "writing the digest failed"},
        {20,
         "closing the new file or renaming it over the old one failed (disk "
         "full, or another writer replaced it)"}}},
      {"PartialTileContainsPoint",
       "PartialTileContainsPoint: whether an unexpired trace record's "
       "0.01-degree square holds a position. Its return value is an answer, "
       "not a failure.",
       {{0, "no unexpired trace record holds the position"},
        {1, "an unexpired trace record holds the position"}}},
      {"PartialTileEntryExpired",
       "PartialTileEntryExpired: whether a trace record's expiry second has "
       "passed. Its return value is an answer, not a failure.",
       {{0, "not expired"}, {1, "expired (or its age_hour is 0)"}}},
      {"PartialTileEntryDelete",
       "PartialTileEntryDelete: removes the records of one tile and every "
       "expired record.",
       {{0,
         "always 0; a trace file that cannot be read or rewritten is left as "
         "it was"}}},
      {"removeExpiredTileTrace",
       "removeExpiredTileTrace: removes every expired trace record.",
       {{0,
         "always 0; a trace file that cannot be read or rewritten is left as "
         "it was"}}},
  };
  return tables;
}

// Scans the tables by name and returns a pointer into the static data, which the caller must not
// free, or null when no operation has that name. Since one side is a std::string, the comparison
// looks at characters, not addresses.
const OperationCodes* FindOperation(const std::string& operation) {
  for (const OperationCodes& table : Tables()) {
    if (operation == table.operation) return &table;
  }
  return nullptr;
}

// What the system says of reading the file at `path`: its error text
// when the file cannot be opened or read (a directory reads as EISDIR),
// empty when it reads.
std::string ReadProblem(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // Nothing runs between the failed open and this line, so errno still holds the reason. The text
  // is copied into the returned string, so a later strerror call cannot change it.
  if (fd < 0) return std::strerror(errno);
  char byte;
  // Opening alone proves too little, because a directory opens read-only and fails only when read.
  // One byte settles it, and its value is not used. An empty file makes read return 0, which is
  // not negative, so it counts as readable here and FailureText then describes it as shorter than
  // 4 bytes.
  const bool read_failed = read(fd, &byte, 1) < 0;
  // Saved before close, which may set errno itself and so hide the reason the read failed.
  const int read_errno = errno;
  close(fd);
  return read_failed ? std::strerror(read_errno) : "";
}

// The meaning of a failure of `operation` on `file`: the table's, or for
// a tile that cannot be opened the system's reason, which the code alone
// does not tell apart from a file that is no tile.
std::string FailureText(const std::string& file, const std::string& operation,
                        int code) {
  // Has to match the code of the loadHeaderAndIndex entry for a file that cannot be opened or
  // read. If that entry is renumbered, this constant must follow, or the failure falls back to the
  // table's general text.
  constexpr int kCannotOpenOrRead = 2;
  // The operation has to be tested along with the code, since 2 means something else elsewhere:
  // for lookup it says that the tile is not loaded, and opening the file again would explain
  // nothing.
  if (operation == "loadHeaderAndIndex" && code == kCannotOpenOrRead) {
    const std::string problem = ReadProblem(file);
    if (!problem.empty()) return "cannot open: " + problem;
    // The file could be opened and read just now, so of the causes that share code 2 only those
    // about its content remain.
    return "shorter than 4 bytes or not starting with four copyright digits: "
           "no stored tile";
  }
  return ResultText(operation, code);
}

}  // namespace

// Looks for the code in the operation's own table first and falls back to general texts. For
// example, lookup with 3 gives "the tile has no APs (MAC index empty)", while lookup with 5 finds
// no entry and ends as unknown.
std::string ResultText(const std::string& operation, int code) {
  const OperationCodes* table = FindOperation(operation);
  if (table != nullptr) {
    for (const CodeText& entry : table->codes) {
      if (entry.code == code) return entry.text;
    }
  }
  // Tested after the table so that an operation's own entry for 0 wins: PartialTileEntryExpired
  // with 0 gives "not expired", while visit with 0 gets here and gives "success". An operation
  // name without a table also gives "success" for 0.
  if (code == 0) return "success";
  return "unknown result code";
}

// Builds the whole document in memory and returns it, leaving the printing to the caller. The text
// depends on the tables alone, so repeated calls give the same result.
std::string ResultCodesMarkdown() {
  std::string text =
      "# Result codes\n\n"
      "The result codes of the library operations that `telvar-tile` "
      "calls, as the tool explains them.\n"
      "0 is success unless a table says otherwise; every other code names "
      "one failure site, listed in the order the operation checks them.\n"
      "A failing command prints one line on standard error:\n\n"
      "    telvar-tile: FILE: OPERATION failed: code N (MEANING)\n\n"
      "Generated by `telvar-tile codes --markdown`.\n";
  for (const OperationCodes& table : Tables()) {
    // The leading line break leaves a blank line between this heading and the paragraph or table
    // before it, which ends that table in Markdown.
    text += "\n## ";
    text += table.operation;
    text += "\n\n";
    text += table.summary;
    text += "\n\n| Code | Meaning |\n|---|---|\n";
    for (const CodeText& entry : table.codes) {
      // Makes one row per code, such as "| 2 | the tile is not loaded |", in table order, so that
      // the rows keep the order of the checks that the introduction promises.
      text += "| " + std::to_string(entry.code) + " | " + entry.text + " |\n";
    }
  }
  return text;
}

// Gives bare rows without a heading line and leaves the summaries out. An operation's name is
// repeated on each of its rows, so a row can be read without the ones before it.
std::string ResultCodesTsv() {
  std::string text;
  for (const OperationCodes& table : Tables()) {
    for (const CodeText& entry : table.codes) {
      // The first piece is made a std::string because two plain character pointers cannot be
      // added.
      text += std::string(table.operation) + "\t" + std::to_string(entry.code) +
              "\t" + entry.text + "\n";
    }
  }
  return text;
}

int ReportFailure(const std::string& file, const std::string& operation,
                  int code) {
  // The temporary string from FailureText lives until the whole call is finished, so its c_str()
  // stays valid while fprintf reads it. For a loadHeaderAndIndex failure with code 2, the file is
  // opened again before the line is printed.
  std::fprintf(stderr, "telvar-tile: %s: %s failed: code %d (%s)\n",
               file.c_str(), operation.c_str(), code,
               FailureText(file, operation, code).c_str());
  return 1;
}

int ReportError(const std::string& file, const std::string& message) {
  // The message is passed as a value and not as the format, so a percent sign in a file name or
  // message is printed as it is.
  std::fprintf(stderr, "telvar-tile: %s: %s\n", file.c_str(), message.c_str());
  return 1;
}

int ReportUsageError(const std::string& message) {
  std::fprintf(stderr, "telvar-tile: %s\n", message.c_str());
  // Differs from the 1 of the other two reporting functions, so a script can tell bad usage from a
  // failed operation.
  return 2;
}

}  // namespace common
}  // namespace telvar
