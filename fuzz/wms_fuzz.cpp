// Fuzz target: the map service's whole request. The input is the query
// string (up to its first NUL, where an environment value ends); the
// service's own entry, wmsMain, answers it over the fixture tree of the
// picture's target. Checks: the exit status is 0 and no request is a server
// fault; a refusal is a 400 with one exception report whose text and
// attributes are escaped; a picture is a whole PNG, of the asked size for a
// map or its in-image exception; capabilities are one whole document; a
// cell value is one text in the asked format.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "cgi/cgi.h"
#include "fixture_tree.h"
#include "png_check.h"
#include "support.h"
#include "wms/kvp.h"
#include "wms/wms_main.h"

namespace {

bool starts(std::string_view s, std::string_view with) { return s.substr(0, with.size()) == with; }
bool ends(std::string_view s, std::string_view with) {
  return s.size() >= with.size() && s.substr(s.size() - with.size()) == with;
}

// Whether XML character data (or an attribute value) has no markup of its
// own: no '<', no '"', and every '&' one of the five entities.
bool escaped(std::string_view s) {
  for (size_t k = 0; k < s.size(); ++k) {
    if (s[k] == '<' || s[k] == '"') return false;
    if (s[k] != '&') continue;
    bool entity = false;
    for (const char* e : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"}) entity = entity || starts(s.substr(k), e);
    if (!entity) return false;
  }
  return true;
}

// The value of attribute `name` in an element's text, or "" (and ok false)
// when it does not end.
std::string_view attribute(std::string_view element, const char* name, bool* ok) {
  const std::string key = std::string(" ") + name + "=\"";
  const size_t at = element.find(key);
  *ok = true;
  if (at == std::string_view::npos) return {};
  const size_t from = at + key.size(), to = element.find('"', from);
  if (to == std::string_view::npos) {
    *ok = false;
    return {};
  }
  return element.substr(from, to - from);
}

void check_exception_report(std::string_view body) {
  fuzz::require(starts(body, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") &&
                    ends(body, "</ServiceException>\n</ServiceExceptionReport>\n"),
                "wms: a refusal that is not one exception report");
  // The exception element, not the report's own, which begins alike.
  size_t open = body.find("<ServiceException");
  while (open != std::string_view::npos && body.substr(open, 18) != "<ServiceException " &&
         body.substr(open, 18) != "<ServiceException>")
    open = body.find("<ServiceException", open + 1);
  const size_t close = body.rfind("</ServiceException>");
  const size_t open_end = open == std::string_view::npos ? open : body.find('>', open);
  fuzz::require(open_end < close && body.find("<ServiceException ", open + 1) == std::string_view::npos,
                "wms: the report does not hold one exception");
  const std::string_view element = body.substr(open, open_end - open);
  for (const char* a : {"code", "locator"}) {
    bool ok = false;
    const std::string_view v = attribute(element, a, &ok);
    fuzz::require(ok && escaped(v), "wms: an exception attribute is not escaped");
  }
  const std::string_view text = body.substr(open_end + 1, close - open_end - 1);
  fuzz::require(!text.empty() && escaped(text) && text.find('\n') == std::string_view::npos,
                "wms: the exception's text is not one escaped line");
}

// WIDTH and HEIGHT as the map's picture has them, when both are plain numbers.
bool asked_size(const Kvp& kvp, uint32_t* w, uint32_t* h) {
  const std::string ws = kvp.get_or("WIDTH", ""), hs = kvp.get_or("HEIGHT", "");
  char* end = nullptr;
  const unsigned long wv = std::strtoul(ws.c_str(), &end, 10);
  if (ws.empty() || *end != '\0') return false;
  const unsigned long hv = std::strtoul(hs.c_str(), &end, 10);
  if (hs.empty() || *end != '\0') return false;
  *w = static_cast<uint32_t>(wv);
  *h = static_cast<uint32_t>(hv);
  return true;
}

void check_answer(const std::string& query, const std::string& out, int status) {
  fuzz::require(status == 0, "wms: exit status not 0");
  // The health answer tells of the tree's feeds, which are days old here.
  if (query == "health") return;
  const size_t blank = out.find("\r\n\r\n");
  fuzz::require(blank != std::string::npos, "wms: an answer without a whole header");
  const std::string_view head = std::string_view(out).substr(0, blank + 2);
  const std::string_view body = std::string_view(out).substr(blank + 4);
  fuzz::require(!starts(head, "Status: 5"), "wms: a request answered as a server fault");
  if (starts(head, "Status: 400 Bad Request\r\n")) {
    fuzz::require(head.find("\r\nContent-type: text/xml; charset=UTF-8\r\n") != std::string_view::npos ||
                      head.find("\r\nContent-type: application/vnd.ogc.se_xml\r\n") != std::string_view::npos,
                  "wms: a refusal that is not an exception report's type");
    check_exception_report(body);
    return;
  }
  fuzz::require(!starts(head, "Status:"), "wms: an answer with a status other than 200 or 400");
  WmsError err;
  const Kvp kvp = Kvp::parse(query.c_str(), &err);
  fuzz::require(!err, "wms: a query the parser refuses got an answer");
  if (starts(head, "Content-type: image/png\r\n")) {
    const load::PngCheck png = load::check_png(body);
    fuzz::require(png.ok, "wms: the PNG is not whole");
    uint32_t w = 0, h = 0;
    const std::string request = kvp.get_or("REQUEST", "");
    if ((same_word(request, "GetMap") || same_word(request, "map")) && asked_size(kvp, &w, &h))
      fuzz::require(png.width == w && png.height == h, "wms: the map is not of the asked size");
    return;
  }
  if (starts(head, "Content-type: text/xml; charset=UTF-8\r\n") ||
      starts(head, "Content-type: application/vnd.ogc.wms_xml\r\n")) {
    fuzz::require(starts(body, "<?xml") &&
                      (ends(body, "</WMS_Capabilities>\n") || ends(body, "</WMT_MS_Capabilities>\n")),
                  "wms: the capabilities are not one whole document");
    return;
  }
  if (starts(head, "Content-type: application/json\r\n")) {
    fuzz::require(starts(body, "{\"type\":\"FeatureCollection\",\"features\":[") && ends(body, "]}\n"),
                  "wms: the cell values are not one feature collection");
    return;
  }
  if (starts(head, "Content-type: text/html; charset=utf-8\r\n")) {
    fuzz::require(starts(body, "<!DOCTYPE html>\n") && ends(body, "</html>\n"), "wms: the cell values are not one page");
    return;
  }
  fuzz::require(starts(head, "Content-type: text/plain; charset=utf-8\r\n"), "wms: an answer of an unknown type");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::start_whole_request();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string query = fuzz::query_of(data, size);
  int status = 0;
  const std::string answer = fuzz::answer_of(wmsMain, query, &status);
  check_answer(query, answer, status);
  return 0;
}
