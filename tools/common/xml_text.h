// Text for SVG and HTML output.

#ifndef TOOLS_COMMON_XML_TEXT_H_
#define TOOLS_COMMON_XML_TEXT_H_

#include <string>

namespace telvar {
namespace common {

// `text` with &, <, > and " written as entities, so that it reads as
// itself in element content and in double-quoted attribute values.
std::string XmlEscaped(const std::string& text);

}  // namespace common
}  // namespace telvar

#endif  // TOOLS_COMMON_XML_TEXT_H_
