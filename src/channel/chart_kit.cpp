/*
 * Holds the report pages' shared style sheets as string constants and can complete a chart sheet
 * that lacks dark colours. The dark rule is written once as a macro, which feeds both the full
 * chart sheet and the separate constant that with_dark_rule inserts. The sheets style pages
 * through class names, so renaming a class here also means changing the markup that uses it.
 */
#include "channel/chart_kit.hpp"

namespace vt::channel {

// The raw literal passes backslashes through, so the browser itself resolves "\25B8" and "\25BE",
// the closed and open triangles that stand in for the hidden default marker of a folding section.
// Order matters at the end: the narrow-screen rule has the same specificity as the grid rules it
// overrides, so it works only when placed after them. There the tiles go from five columns to two,
// with the first spanning the full width: five tiles then fill three rows without a gap.
const std::string_view kReportBaseCss = R"css(:root{--ink:#0f172a;--ink2:#334155;--mut:#64748b;--line:#e2e8f0;--bg:#f6f7fb;--card:#fff;--blue:#1f4fd6;--soft:#e8eefc;--green:#15803d;--amber:#b45309;--rose:#be123c}
*,*::before,*::after{box-sizing:border-box}
body{margin:0;background:var(--bg);color:var(--ink);font:16px/1.55 -apple-system,BlinkMacSystemFont,"Segoe UI",Inter,Roboto,Arial,sans-serif}
a{color:var(--blue)}
main{max-width:1180px;margin:0 auto;padding:32px 24px 64px}
h1{font-size:28px;line-height:1.25;margin:0 0 8px}
h2{font-size:18px;line-height:1.3;margin:0 0 8px}
.lede{font-size:18px;max-width:72ch}
.note{font-size:14px;color:var(--mut);max-width:72ch}
.toc{display:flex;flex-wrap:wrap;gap:6px 14px;font-size:14px;margin:14px 0}
.toc a{font-weight:600;color:var(--blue);text-decoration:none}
.toc a:hover{text-decoration:underline}
.kpis{display:grid;grid-template-columns:repeat(5,1fr);gap:12px;margin:18px 0}
.kpi{background:var(--card);border:1px solid var(--line);border-radius:12px;padding:12px 14px}
.kpi .l{font-size:13px;color:var(--mut)}
.kpi .v{font-size:24px;font-weight:700}
.kpi .v.sm{font-size:20px}
.card{background:var(--card);border:1px solid var(--line);border-radius:14px;padding:16px 18px;margin:0 0 14px}
.sub{font-size:14px;color:var(--mut)}
.row{display:grid;grid-template-columns:1fr 1fr;gap:14px;margin:0 0 14px}
.row .card{margin-bottom:0}
.full{margin-bottom:14px}
.bars{display:grid;grid-template-columns:auto 1fr auto;gap:7px 10px;align-items:center;font-size:14px}
.bars .t{height:12px;background:#eef2f7;border-radius:4px;overflow:hidden}
.bars .f{height:100%;background:var(--blue);border-radius:4px}
.bars .n{font-variant-numeric:tabular-nums;color:var(--ink2)}
.themes{display:grid;grid-template-columns:1fr 1fr;gap:12px}
.theme{background:var(--card);border:1px solid var(--line);border-radius:12px;padding:12px 14px}
.theme h3{font-size:16px;margin:0 0 4px}
.theme .c{font-size:13px;color:var(--mut)}
.pap{padding:8px 0}
.pap+.pap{border-top:1px solid var(--line)}
.pap a{font-weight:600;color:var(--blue)}
.lbl{display:inline-block;font-size:11px;font-weight:700;text-transform:uppercase;letter-spacing:.04em;border-radius:4px;padding:1px 6px;margin-right:6px}
.lp{background:#ffe4e6;color:var(--rose)}
.ls{background:#dcfce7;color:var(--green)}
.lr{background:var(--soft);color:var(--blue)}
.lq{background:#fef3c7;color:var(--amber)}
.lf{background:#f1f5f9;color:var(--ink2)}
.line{font-size:14px;color:var(--ink2);margin:4px 0}
.q li{font-size:14px;color:var(--ink2)}
.q a{font-weight:600;color:var(--blue)}
.src{display:block;font-size:13px;color:var(--mut);text-decoration:none}
.src:hover{text-decoration:underline}
.qt{font-size:14px;color:var(--ink)}
details.p{padding:8px 0}
details.p+details.p{border-top:1px solid var(--line)}
details.p>summary{display:flex;gap:8px;align-items:baseline;list-style:none;cursor:pointer}
details.p>summary::-webkit-details-marker{display:none}
details.p>summary::before{content:"\25B8";color:var(--mut)}
details.p[open]>summary::before{content:"\25BE"}
details.p .tp{margin-left:auto;font-size:12px;color:var(--mut)}
.abs{font-size:14px;color:var(--ink2);background:#f8fafc;border-radius:8px;padding:10px 12px;max-width:75ch}
details.ab>summary{font-size:13px;font-weight:600;color:var(--blue);cursor:pointer}
.topic{font-size:15px;font-weight:700;margin:12px 0 4px}
.qgrid{display:grid;grid-template-columns:repeat(3,1fr);gap:12px}
.qc{background:#fcfcfd;border:1px solid var(--line);border-radius:12px;padding:12px 14px;font-size:15px}
.qc a{font-size:13px;color:var(--blue)}
.tgrid{display:grid;grid-template-columns:1fr 1fr;gap:14px}
.tc{background:var(--card);border:1px solid var(--line);border-radius:12px;padding:12px 14px}
.tc h3{font-size:17px;margin:0 0 4px}
.tc .c{font-size:13px;color:var(--ink2)}
details.more>summary{font-size:14px;font-weight:600;color:var(--blue);cursor:pointer}
section[id],div[id]{scroll-margin-top:12px}
@media (max-width:820px){.qgrid,.tgrid,.row,.themes{grid-template-columns:1fr}.kpis{grid-template-columns:1fr 1fr}.kpis .kpi:first-child{grid-column:1/-1}}
)css";

// One literal for the dark rule, so that the sheet and the rule on its own cannot differ.
#define VT_CHART_DARK_RULE \
  "@media (prefers-color-scheme:dark){:root:where(:not([data-theme=\"light\"])) .viz{--v-ink:#f0efec;--v-mut:#c3c2b7;--v-grid:#383835;--v-blue:#3987e5;--v-red:#e66767;--v-mid:#383835;--v-surf:#1a1a19}}\n"

// Carries its own line break at the end, so whatever follows it in a sheet starts on a new line.
const std::string_view kChartDarkRule = VT_CHART_DARK_RULE;

// The macro and the raw literal are adjacent string literals, which the language joins into one.
// The dark rule wins although the light set follows it: ":root" and ".viz" count as two
// class-level selectors, ":where()" adds nothing, and the light rule has just one. A simpler dark
// selector would lose to the light set by order.
const std::string_view kChartCss = VT_CHART_DARK_RULE R"css(.viz{--v-ink:#0f172a;--v-mut:#334155;--v-grid:#e2e8f0;--v-blue:#2a78d6;--v-red:#e34948;--v-mid:#e2e8f0;--v-surf:#fff}
.viz svg{display:block;width:100%;height:auto;overflow:visible}
.viz text{font:13px -apple-system,"Segoe UI",Inter,Arial,sans-serif;fill:var(--v-mut)}
.viz text.lab{fill:var(--v-ink)}
.viz .gl{stroke:var(--v-grid);stroke-width:1}
.viz rect.b:hover,.viz rect.c:hover{opacity:.85}
.hm{display:grid;gap:2px;font-size:13px}
.hm .h{font-size:13px;font-weight:600;color:var(--v-ink);text-align:center}
.hm .r{display:flex;align-items:center;font-size:13.5px;font-weight:600;color:var(--v-ink);overflow-wrap:anywhere}
.hm .x{border-radius:4px;text-align:center;font-variant-numeric:tabular-nums;font-weight:600}
.nums{display:grid;grid-template-columns:repeat(3,1fr);gap:12px}
.num{border:1px solid var(--v-grid);border-radius:12px;padding:14px 16px}
.num .big{font-size:30px;font-weight:800;color:var(--v-ink)}
.num .t{font-size:15px}
.num a{font-size:13px;font-weight:600;color:var(--v-blue);text-decoration:none}
.num a:hover{text-decoration:underline}
.legend{display:flex;flex-wrap:wrap;gap:16px;font-size:12.5px;color:var(--v-mut)}
.legend .i{display:inline-block;width:12px;height:12px;border-radius:3px;margin-right:6px;vertical-align:-1px}
@media (max-width:820px){.nums{grid-template-columns:1fr}}
)css";
#undef VT_CHART_DARK_RULE

// Works on a copy and returns it. For ".a{}", a line break and ".viz{}", the search finds the
// break at 4 and the dark rule goes in at 5, between the two rules.
std::string with_dark_rule(std::string_view sheet) {
  // Looks for the words anywhere in the sheet, which is why kChartCss, or a sheet completed
  // earlier, comes back as it was.
  if (sheet.find("prefers-color-scheme") != std::string_view::npos) return std::string(sheet);
  std::string completed(sheet);
  // The first rule whose selector starts with ".viz" at the beginning of a line.
  std::size_t at = completed.rfind(".viz", 0) == 0 ? 0 : completed.find("\n.viz");
  // A ".viz" further along a line, as in "main .viz", does not count as a first rule; a sheet with
  // only such rules gets the dark rule at its end.
  if (at == std::string::npos) {
    // Closes an unfinished last line first, so that the added rule begins a line of its own; an
    // empty sheet needs no break.
    if (!completed.empty() && completed.back() != '\n') completed += '\n';
    completed += kChartDarkRule;
  } else {
    // The found position is that of the line break, so one is added to land behind it. Position 0
    // means that the sheet opens with ".viz" or with a break right before it; inserting at the
    // very front suits both, as CSS ignores the blank line.
    completed.insert(at == 0 ? 0 : at + 1, kChartDarkRule);
  }
  return completed;
}

}  // namespace vt::channel
