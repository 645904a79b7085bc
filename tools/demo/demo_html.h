// The demo's page: one self-contained HTML file (no scripts, no network)
// with the map as inline SVG and the report's figures as tables.

#ifndef TOOLS_DEMO_DEMO_HTML_H_
#define TOOLS_DEMO_DEMO_HTML_H_

#include <string>

#include "tools/demo/demo_report.h"

namespace telvar {
namespace demo {

// `svg` is a standalone SVG document; its XML declaration is left out of
// the page.
std::string DemoHtml(const DemoFigures& figures, const std::string& svg);

}  // namespace demo
}  // namespace telvar

#endif  // TOOLS_DEMO_DEMO_HTML_H_
