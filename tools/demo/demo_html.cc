/*
 * Builds the page as one string from finished figures: DemoHtml writes the head and style, then
 * the summary lines, the map, the tables, the checks and the file names. The table helpers hand
 * plain text to Row, which escapes it, while names and summary lines placed outside Row are
 * escaped where they are inserted. Distances come from MetresText, so the page shows the same
 * rounding as the text report.
 */
#include "tools/demo/demo_html.h"

#include <cstdio>
#include <initializer_list>

#include "tools/common/xml_text.h"

namespace telvar {
namespace demo {
namespace {

// Cells must be plain text, because XmlEscaped runs on each one: markup passed in would show up as
// literal characters. The tag is written as it is, "th" for a heading row and "td" for data.
std::string Row(std::initializer_list<std::string> cells, const char* tag) {
  std::string row = "<tr>";
  for (const std::string& cell : cells) {
    row += std::string("<") + tag + ">" + common::XmlEscaped(cell) + "</" +
           tag + ">";
  }
  return row + "</tr>\n";
}

// The format must take exactly one double; snprintf cuts the result to 63 characters.
std::string Fixed(double value, const char* format) {
  char text[64];
  std::snprintf(text, sizeof(text), format, value);
  return text;
}

// The share is a fraction, so 0.953 becomes "95.3 %".
std::string Percent(double share) { return Fixed(100.0 * share, "%.1f %%"); }

// The unit is added only to a number. The comparison relies on MetresText giving exactly "-" for
// an empty summary, so the two must change together.
std::string Metres(const ErrorSummary& s, bool p95) {
  const std::string text = MetresText(s, p95);
  return text == "-" ? text : text + " m";
}

std::string StageTable(const DemoFigures& f) {
  std::string html = "<table>\n" + Row({"stage", "time", "throughput"}, "th");
  for (const StageTiming& s : f.stages) {
    html +=
        Row({s.name, Fixed(s.seconds * 1000.0, "%.1f ms"), s.throughput}, "td");
  }
  return html + "</table>\n";
}

std::string AccuracyTable(const DemoFigures& f) {
  // Row does not check the number of cells, so each row here supplies four, matching the heading
  // with its blank last cell.
  std::string html =
      "<table>\n" + Row({"error against the truth", "median", "p95", ""}, "th");
  html += Row(
      {"learned APs, learner", Metres(f.learned_ap, false),
       Metres(f.learned_ap, true), std::to_string(f.learned_ap.count) + " APs"},
      "td");
  html +=
      Row({"learned APs, plain centroid", Metres(f.learned_ap_centroid, false),
           Metres(f.learned_ap_centroid, true),
           "signal-weighted mean of each AP's fixes"},
          "td");
  html += Row({"fixes, estimator", Metres(f.fix, false), Metres(f.fix, true),
               std::to_string(f.scans_located) + " of " +
                   std::to_string(f.scans) + " scans located"},
              "td");
  html += Row({"fixes, plain centroid", Metres(f.fix_centroid, false),
               Metres(f.fix_centroid, true),
               "signal-weighted mean of the same known APs"},
              "td");
  html +=
      Row({"fixes, plain learner+centroid", Metres(f.fix_plain_pipeline, false),
           Metres(f.fix_plain_pipeline, true), PlainPipelineNote(f)},
          "td");
  html += "</table>\n<p>True position within <code>accuracy_m</code>: <b>" +
          Percent(f.within_accuracy_share) + "</b> of fixes.</p>\n";
  return html;
}

std::string BucketTable(const DemoFigures& f) {
  std::string html =
      "<table>\n" + Row({"APs known in a scan", "scans", "median", "p95",
                         "centroid median", "centroid p95", "within accuracy"},
                        "th");
  for (const ApsHeardBucket& b : f.by_aps_known) {
    // A bucket without fixes still gets its row, with "-" for the share, since 0.0 % would read as
    // fixes that all missed their accuracy.
    html += Row({b.label, std::to_string(b.fix.count), Metres(b.fix, false),
                 Metres(b.fix, true), Metres(b.centroid, false),
                 Metres(b.centroid, true),
                 b.fix.count == 0 ? "-" : Percent(b.within_accuracy_share)},
                "td");
  }
  return html + "</table>\n";
}

std::string ChecksList(const DemoFigures& f) {
  std::string html = "<ul>\n";
  for (const DemoCheck& c : f.checks) {
    // The class selects the green or red style that DemoHtml sets for .ok and .failed, so the
    // names must match there.
    html +=
        std::string("<li class=\"") + (c.ok ? "ok" : "failed") + "\">" +
        common::XmlEscaped(c.name) + ": <b>" + (c.ok ? "ok" : "FAILED") +
        "</b>" +
        (c.detail.empty() ? "" : " (" + common::XmlEscaped(c.detail) + ")") +
        "</li>\n";
  }
  return html + "</ul>\n";
}

}  // namespace

std::string DemoHtml(const DemoFigures& f, const std::string& svg) {
  // Whatever comes before the first "<svg", such as the XML declaration, is dropped because it
  // cannot stand inside an HTML body. The rest goes in unescaped as live markup; if no "<svg" is
  // found, the Map section stays empty.
  const size_t start = svg.find("<svg");
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>telvar-tile demo</title>\n<style>\n"
      "body{font-family:sans-serif;margin:2em auto;max-width:1200px;"
      "padding:0 1em;color:#222}\n"
      "table{border-collapse:collapse;margin:0.5em 0 1.2em}\n"
      "th,td{border:1px solid #ccc;padding:0.25em 0.7em;text-align:right}\n"
      "th:first-child,td:first-child{text-align:left}\n"
      "th{background:#f0f0f0}\n.ok b{color:#1a7f1a}\n.failed b{color:#c00}\n"
      "svg{max-width:100%;height:auto;border:1px solid #ddd}\n"
      "</style>\n</head>\n<body>\n";
  html += "<h1>telvar-tile demo, seed " + std::to_string(f.seed) + "</h1>\n";
  html +=
      "<p>A synthetic town's drive log is learned into an AP list, built "
      "into tiles, packed and pre-processed as a device would, loaded with "
      "the digest check, and used to locate a walk of scans at places the "
      "drive never passed.</p>\n<ul>\n";
  for (const std::string& line : {"town: " + f.city, "drive: " + f.drive,
                                  "learn: " + f.learn, "usage: " + f.usage}) {
    html += "<li>" + common::XmlEscaped(line) + "</li>\n";
  }
  html += "</ul>\n<h2>Map</h2>\n";
  html += start == std::string::npos ? "" : svg.substr(start);
  html += "<h2>Accuracy</h2>\n" + AccuracyTable(f);
  html += "<h2>Fix error by number of APs known</h2>\n" + BucketTable(f);
  html += "<h2>Stages</h2>\n" + StageTable(f);
  html += "<h2>Checks</h2>\n" + ChecksList(f);
  html += "<h2>Files</h2>\n<p>In <code>" + common::XmlEscaped(f.dir) +
          "</code>:</p>\n<ul>\n";
  for (const std::string& file : f.files) {
    html += "<li><code>" + common::XmlEscaped(file) + "</code></li>\n";
  }
  return html + "</ul>\n</body>\n</html>\n";
}

}  // namespace demo
}  // namespace telvar
