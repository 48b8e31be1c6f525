// The report page's style sheet.
#include "analysis/report/internal/style.h"

namespace analysis::report_page {

// Inserted raw between the style tags by Page::Render, so the text must never contain the
// raw-string delimiter or a closing style tag. Its classes are the ones report.cpp writes: howto,
// cmd, scroll, se, na, flag, low, best, noid, shade with dark, facts and warnings. Ramp cells get
// their background inline, and dark turns their text, standard errors included, white for
// contrast. Under 40rem the facts grid becomes one column and standard errors drop below their
// values. Print removes backgrounds, so the best row turns bold instead.
const char* const kStyle = R"css(
:root { color-scheme: light; }
html { -webkit-text-size-adjust: 100%; text-size-adjust: 100%; }
* { box-sizing: border-box; }
body { margin: 0; background: #f4f5f7; color: #1b1f24;
  font: 16px/1.5 system-ui, -apple-system, "Segoe UI", Roboto, "DejaVu Sans", Arial, sans-serif; }
main { max-width: 72rem; margin: 0 auto; padding: 1.25rem 1.5rem 3rem; background: #ffffff; }
header { border-bottom: 3px solid #0072B2; padding-bottom: .75rem; margin-bottom: 1rem; }
h1 { font-size: 1.6rem; margin: .25rem 0; line-height: 1.25; overflow-wrap: anywhere; }
h2 { font-size: 1.3rem; margin: 2rem 0 .5rem; padding-top: .5rem; border-top: 1px solid #d0d4da; }
h3 { font-size: 1.05rem; margin: 1.25rem 0 .4rem; }
p, li { max-width: 48rem; }
.sub { color: #4a525c; margin: 0; }
.howto { background: #eef5fb; border-left: 4px solid #0072B2; padding: .5rem .8rem; margin: .5rem 0 1rem; font-size: .95rem; }
.howto strong { color: #0a4a78; }
code, .cmd { font-family: ui-monospace, "DejaVu Sans Mono", Menlo, Consolas, monospace; font-size: .9em; }
.cmd { display: block; background: #f0f1f3; border: 1px solid #d0d4da; padding: .5rem .7rem; overflow-wrap: anywhere; white-space: pre-wrap; }
.scroll { overflow-x: auto; max-width: 100%; margin: .5rem 0 1rem; }
table { border-collapse: collapse; font-size: .88rem; }
th, td { padding: .3rem .45rem; border-bottom: 1px solid #e1e4e8; text-align: right; white-space: nowrap; }
th { background: #f4f5f7; font-weight: 600; vertical-align: bottom; }
th[scope=row], th.text, td.text { text-align: left; }
thead th { white-space: normal; }
tbody th[rowspan] { vertical-align: top; }
.se { color: #4a525c; }
td.text { white-space: normal; overflow-wrap: anywhere; min-width: 8rem; }
td.num { font-variant-numeric: tabular-nums; }
tr.best td, tr.best th { background: #fff4d6; }
tr.noid td, tr.noid th { color: #6a7078; }
td.shade { color: #111111; }
td.shade.dark, td.shade.dark .se { color: #ffffff; }
.low { font-weight: 700; }
.flag { color: #a33b00; font-weight: 600; }
.na { color: #7a828c; }
dl.facts { display: grid; grid-template-columns: max-content 1fr; gap: .15rem 1rem; margin: .5rem 0 1rem; }
dl.facts dt { color: #4a525c; }
dl.facts dd { margin: 0; overflow-wrap: anywhere; }
figure { margin: 1rem 0; break-inside: avoid; }
figure svg { display: block; max-width: 100%; height: auto; }
figcaption { font-size: .9rem; color: #4a525c; margin-top: .25rem; }
.callout { border: 2px solid #0072B2; border-radius: 6px; padding: .6rem .9rem; margin: .75rem 0; }
ul.warnings li { margin: .3rem 0; overflow-wrap: anywhere; }
details { margin: .5rem 0; border: 1px solid #d0d4da; border-radius: 4px; padding: .3rem .7rem; }
summary { cursor: pointer; font-weight: 600; }
footer { margin-top: 2.5rem; font-size: .85rem; color: #4a525c; }
@media (max-width: 40rem) {
  body { font-size: 15px; }
  main { padding: .75rem .8rem 2rem; }
  h1 { font-size: 1.3rem; }
  dl.facts { grid-template-columns: 1fr; }
  dl.facts dd { margin-bottom: .35rem; }
  .se { display: block; font-size: .85em; }
  th, td { padding: .25rem .4rem; }
}
@media print {
  body { background: #ffffff; font-size: 10.5pt; }
  main { max-width: none; padding: 0; }
  .howto { background: none; border-left: 2px solid #555555; }
  .scroll { overflow: visible; }
  table { font-size: 8pt; }
  th, td { padding: .12rem .25rem; white-space: normal; }
  h2 { break-after: avoid; }
  table, figure, .callout { break-inside: avoid; }
  tr.best td, tr.best th { background: none; font-weight: 700; }
  details { border: none; padding: 0; }
  a { color: inherit; text-decoration: none; }
}
)css";

}  // namespace analysis::report_page
