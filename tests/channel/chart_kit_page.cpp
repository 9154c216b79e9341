// Prints a report page that carries the two style sheets as the report pages do, with one
// element of each kind the browser test measures.
#include <cstdio>
#include <string>

#include "channel/chart_kit.hpp"

int main() {
  std::string page = "<!doctype html><html><head><meta charset=\"utf-8\"><style>";
  page += vt::channel::kReportBaseCss;
  page += vt::channel::kChartCss;
  page += "</style></head><body><main><h1 id=\"title\">Title</h1>"
          "<div class=\"kpis\"><div class=\"kpi\" id=\"k1\"><div class=\"l\">A</div>"
          "<div class=\"v\">1</div></div><div class=\"kpi\" id=\"k2\"><div class=\"l\">B</div>"
          "<div class=\"v sm\">22,222,222,222</div></div><div class=\"kpi\"></div>"
          "<div class=\"kpi\"></div><div class=\"kpi\"></div></div>"
          "<div class=\"row\" id=\"row\"><div class=\"card\">one</div><div class=\"card\">two</div></div>"
          "<div class=\"viz\" id=\"viz\"><div class=\"legend\"><span><span class=\"i\" "
          "style=\"background:var(--v-blue)\"></span>this channel</span></div>"
          "<svg viewBox=\"0 0 100 10\"><text id=\"label\" class=\"lab\" x=\"0\" y=\"9\">x</text>"
          "</svg></div><p class=\"note\" id=\"note\">note</p></main></body></html>";
  std::fputs(page.c_str(), stdout);
  return 0;
}
