/*
 * Hands out the roll-up page's stylesheet as one constant text. Rules for the page, tabs and
 * tables come first, then the tutorial blocks, the overview cards and chart, and last the promo
 * dialog. Class names such as wc, wi, htip and mvbox tie it to the markup that the roll-up script
 * writes, so a renamed class has to change in both places. The script relies on some rules for
 * behaviour as well as looks: hiding panes, placing the chart read-out and laying the dialog over
 * the page.
 */
#include "channel/rollup_style.hpp"

namespace vt::channel {

// The view points at a string literal, which exists for the whole run, so callers may keep it and
// there is nothing to free. The text carries no style tags. As a raw literal it keeps the
// backslash of CSS escapes such as \2195, and a closing parenthesis directly followed by a double
// quote would end it early, so a quoted url() cannot be added without a custom delimiter.
std::string_view rollup_style() {
  // Some rules depend on weight or order. The hidden rule is marked important because a display of
  // flex or grid would otherwise beat the browser's own rule, and what the script hides would stay
  // visible. The narrow-screen rule for .tabs weighs the same as the plain one, so it must come
  // after it to win. The bare svg rule frames each drawing, so .mvchart svg takes the border and
  // padding away again, as the Google icon does with its inline style. .mvf is written under
  // .mvbox because alone it would lose to .mvbox p.
  static constexpr std::string_view sheet = R"(
*{box-sizing:border-box}
[hidden]{display:none!important}
body{margin:0;background:#f8fafc;color:#0f172a;font:15px/1.5 system-ui,-apple-system,"Segoe UI",Roboto,Arial,sans-serif}
main{max-width:1180px;margin:0 auto;padding:22px 16px 60px}
h1{font-size:26px;margin:0 0 12px}h3{font-size:17px;margin:16px 0 8px}
.m{font-size:13.5px;color:#64748b}
a{color:#1d4ed8}
.top{display:flex;flex-wrap:wrap;gap:12px;align-items:center;margin:0 0 12px}
.top select{border:1px solid #cbd5e1;border-radius:10px;padding:6px 10px;font:inherit;background:#fff}
.tabs{display:flex;gap:4px;background:#e2e8f0;border-radius:14px;padding:4px;margin:0 0 16px;width:max-content;max-width:100%}
.tabs button{font:700 15px/1.2 inherit;font-family:inherit;color:#334155;background:transparent;border:0;border-radius:10px;padding:9px 16px;cursor:pointer}
.tabs button:hover{background:#f1f5f9}
.tabs button.on{background:#7c3aed;color:#fff;box-shadow:0 1px 3px rgba(15,23,42,.18)}
@media (max-width:640px){.tabs{width:100%}.tabs button{flex:1;font-size:13.5px;padding:9px 6px}}
.wrap{background:#fff;border:1px solid #e2e8f0;border-radius:12px;overflow:auto;max-height:520px}
.st{border-collapse:collapse;width:100%}
.st th,.st td{font-size:14px;padding:8px 10px;border-bottom:1px solid #f1f5f9;white-space:nowrap;text-align:left}
.st td a{white-space:normal}
.st th{position:sticky;top:0;background:#f8fafc;cursor:pointer;user-select:none}
.st th::after{content:" \2195";color:#94a3b8}
.x{font-weight:700}.x.up{color:#047857}.x.dn{color:#b91c1c}
.mvtbl .ht{white-space:normal;min-width:220px}
.rf{width:100%;height:80vh;background:#fff;border:1px solid #e2e8f0;border-radius:12px}
.more{background:#fff;border:1px solid #e2e8f0;border-radius:12px;padding:10px 14px;margin:12px 0}
.more summary{font-weight:700;cursor:pointer}.more .rf,.more .m{margin-top:10px}
svg{background:#fff;border:1px solid #e2e8f0;border-radius:12px;padding:8px}
.mvchart svg{border:0;padding:0;display:block;width:100%;height:auto}
.tut{background:#fff;max-width:720px;border:1px solid #e5e7eb;border-radius:12px;padding:20px 24px;color:#1f2937;margin:0 0 18px}
.tut h3{font-size:19px;margin:0 0 8px}
.tin{font-size:15px;line-height:1.6;color:#374151}
.steps{list-style:none;counter-reset:s;padding-left:38px}
.steps>li{counter-increment:s;position:relative;margin:0 0 12px}
.steps>li::before{content:counter(s);position:absolute;left:-38px;top:0;width:26px;height:26px;border-radius:50%;background:#4f46e5;color:#fff;font-size:13px;display:flex;align-items:center;justify-content:center}
.tut mark{background:#fef3c7;font-weight:600;color:inherit}
.tut a{color:#4f46e5}.tut ul b{color:#111827}
.tsrc2{font-size:11.5px;color:#6b7280;background:#f3f4f6;border-radius:999px;padding:1px 8px;white-space:nowrap}
.tcite{font-size:12.5px;color:#6b7280}.tref,.tsrc{font-size:13px;color:#6b7280}
abbr.def{text-decoration:none;border-bottom:1.5px dotted #6366f1;cursor:help;position:relative}
abbr.def:hover::after,abbr.def:focus::after{content:attr(data-tip);position:absolute;left:0;top:100%;margin-top:4px;z-index:5;background:#1a1d21;color:#fff;font-size:12.5px;font-weight:400;line-height:1.4;border-radius:8px;padding:6px 9px;width:max-content;max-width:260px;white-space:normal}
.kp4{display:grid;grid-template-columns:repeat(auto-fit,minmax(160px,1fr));gap:10px;margin:0 0 14px}
.kp4>div{background:#fff;border:1px solid #e2e8f0;border-radius:12px;padding:12px 14px}
.kp4 b{display:block;font-size:22px}.kp4 span{font-size:12.5px;color:#64748b}
.best{margin:0 0 16px}.bl{font-size:12px;font-weight:700;text-transform:uppercase;letter-spacing:.06em;color:#a8234e}
.bn{font-size:56px;font-weight:900;line-height:1.1}.bn span{font-size:20px;color:#5f6672;font-weight:600}
.bs{font-size:15px}.bs b{color:#a8234e}
.wt{display:flex;flex-wrap:wrap;gap:12px;align-items:center;margin:0 0 10px;font-size:14px}
.wsw{display:inline-flex;background:#e2e8f0;border-radius:999px;padding:3px}
.wsw button{font:800 16px/1.2 inherit;font-family:inherit;color:#334155;background:transparent;border:0;border-radius:999px;padding:6px 14px;cursor:pointer}
.wsw button.on{background:#1a1d21;color:#fff}
.wg{display:grid;grid-template-columns:repeat(auto-fill,minmax(180px,1fr));gap:14px;margin:0 0 16px}
.wc{position:relative;background:#fff;border:1px solid #e5e0d8;border-radius:16px;box-shadow:0 2px 8px rgba(15,23,42,.06);overflow:hidden}
.wr{position:absolute;left:8px;top:8px;width:34px;height:34px;border-radius:50%;color:#fff;font-size:15px;font-weight:700;display:flex;align-items:center;justify-content:center;z-index:1}
.wi{display:block;width:100%;aspect-ratio:4/5;object-fit:cover;background:#000}
.wb{padding:8px 10px}.wv{font-weight:900}.wv span{font-size:13px;color:#5f6672;font-weight:600}
.wm{font-size:12.5px;color:#5f6672}.wm b{color:#1a1d21}
.wh{font-size:14px;font-weight:600}.wf{font-size:12px;color:#5f6672}
.mvcard{background:#fff;border:1px solid #e5e7eb;border-radius:14px;padding:14px 16px;margin:0 0 16px}
.mvh{font-size:17px;font-weight:700}.mvchart{position:relative}
.htip{display:none;position:absolute;background:#1a1d21;color:#fff;font-size:12.5px;border-radius:8px;padding:6px 9px;max-width:280px;pointer-events:none}
.mvov{position:fixed;inset:0;background:rgba(15,23,42,.45);z-index:50;display:flex;align-items:center;justify-content:center}
.mvbox{position:relative;background:#fff;border-radius:14px;padding:22px 24px;max-width:440px;width:calc(100% - 32px);max-height:90vh;overflow:auto;box-shadow:0 20px 50px rgba(15,23,42,.35)}
.mvbox>b{font-size:17px;display:block;margin:0 24px 8px 0}
.mvbox p{font-size:14px;color:#475569}
.mvx{position:absolute;top:8px;right:12px;border:0;background:transparent;font-size:22px;color:#64748b;cursor:pointer}
.mvlm{display:inline-block;font-size:12px;font-weight:600;color:#4f46e5;background:#eef2ff;border-radius:999px;padding:2px 10px;text-decoration:none}
.mvl{font-size:14px}.mvbox .mvf{font-size:13.5px}.mvbox a{color:#4f46e5}
.mvg{display:flex;width:100%;align-items:center;justify-content:center;gap:8px;border:1px solid #dadce0;border-radius:999px;background:#fff;font:600 15px/1.2 inherit;font-family:inherit;padding:10px;cursor:pointer}
.mvg:hover{background:#f8fafc}
.mvn{font-size:12px;color:#64748b;text-align:center}
.mvback{border:0;background:transparent;font-size:13.5px;font-weight:600;color:#4f46e5;cursor:pointer;padding:0}
.mvdl{display:flex;align-items:center;justify-content:center;width:100%;height:42px;color:#4338ca;border:1.5px solid #4338ca;border-radius:10px;text-decoration:none;font-weight:600;margin:10px 0}
.mvdl:hover{background:#eef2ff}
.mvwarn{background:#FFF8E1;border:1px solid #F0D58A;border-radius:8px;padding:10px 12px}
.mvwl{font-size:12.5px;color:#1f2328;margin:0 0 4px}
.mvst{font-size:13px;margin:6px 0;display:flex;align-items:center;gap:6px;flex-wrap:wrap}
.mvst>i{font-style:normal;width:20px;height:20px;border-radius:50%;background:#1f2328;color:#fff;display:inline-flex;align-items:center;justify-content:center;font-size:12px}
.mvst b{background:#fff;border:1px solid #d0d7de;border-radius:5px;padding:0 6px;font-weight:600}
)";
  // The chart and the layers depend on positions set here. .mvchart is relative so that the
  // read-out's left and top count from the chart, and its svg has no padding because the script
  // maps the full width to 1000 units. .htip ignores the pointer, or it could cover the hover area
  // and make itself flicker. Table headings stick to the top of .wrap, which does the scrolling.
  // The dialog's z-index of 50 keeps it above the definition tips at 5 and the rank badges at 1.
  return sheet;
}

}  // namespace vt::channel
