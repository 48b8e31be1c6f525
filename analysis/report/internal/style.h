// The report page's style sheet, inlined in its <head>: screen, phone
// widths and print.
#ifndef ZUK_ANALYSIS_REPORT_STYLE_H_
#define ZUK_ANALYSIS_REPORT_STYLE_H_

namespace analysis::report_page {

// The CSS of report.html.
extern const char* const kStyle;

}  // namespace analysis::report_page

#endif  // ZUK_ANALYSIS_REPORT_STYLE_H_
