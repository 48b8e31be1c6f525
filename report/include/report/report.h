// report: the report file's run header and iteration trace, the solution
// block of a converged solution, and the membership files.
//
// Every line is a format text and its items, written through fmtio to a unit
// (the report file, or the console for the second copy of a solution block).
#ifndef ZUK_REPORT_REPORT_H_
#define ZUK_REPORT_REPORT_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "estimation/estimation.h"

namespace report {

inline constexpr int kReportUnit = 16;      // ZUK2.OUT
inline constexpr int kMembershipUnit = 17;  // LC1.0UT .. LC5.0UT, one at a time

// The two credit lines of the run header.
inline constexpr std::string_view kCreditLine1 =
    " ZUK: LATENT CLASS ANALYSIS OF DICHOTOMOUS ITEM RESPONSES BY THE EM ALGORITHM";
inline constexpr std::string_view kCreditLine2 =
    " MAXIMUM LIKELIHOOD FITS FOR EVERY NUMBER OF CLASSES FROM NLCMIN TO NLCMAX";

// What the run header shows.
struct RunHeader {
  std::int32_t NITEMS = 0;
  std::int32_t NLCMIN = 0;
  std::int32_t NLCMAX = 0;
  std::int32_t N = 0;
  std::int32_t NREAD = 0;
  double CRIT = 0.0;
  std::int32_t MAXIT = 0;
  std::int32_t MEMSOL = 0;
  std::string_view IFMT;                    // the 28-character format line
  std::span<const std::int32_t> first_row;  // Y(1, 1..NITEMS)
};

// The run header: program line, credit lines, parameters, the input format
// and the first examinee's responses written under that format.
void WriteRunHeader(int unit, const RunHeader& header);

// An empty line and " ITERATION    FUNCTION VALUE".
void WriteTraceHeader(int unit);

// One trace line: ITER in columns 7-10, DIFF in columns 15-28.
void WriteTraceLine(int unit, std::int32_t ITER, double DIFF);

// " CONVERGENCE NOT ATTAINED".
void WriteNotConverged(int unit);

// The solution block of a converged solution with NLC classes: separator,
// heading, mixture parameters (MIXNEW), conditional probabilities
// (THETANEW), and the statistics lines of entry NLC of `stats`.
void WriteSolutionBlock(int unit, const estimation::Model& m,
                        const estimation::FitStatistics& stats,
                        std::int32_t NLC, std::int32_t NITEMS);

// The name of class k's membership file, "LC<k>.0UT" (full stop, digit
// zero, U, T), for k from 1 to MAXLC.
std::string MembershipFileName(std::int32_t k);

// Assigns every examinee to the class of highest posterior probability
// (ties to the higher class) in MEMB(1..N), then writes LC1.0UT ..
// LC<NLC>.0UT, each holding the response records of its examinees under
// IFMT.  Returns 0, or the error number of the first file that could not be
// opened (the caller reports it; the files before it are written).
int WriteMembershipFiles(const estimation::Model& m,
                         const estimation::Responses& Y, std::string_view IFMT,
                         std::int32_t N, std::int32_t NITEMS, std::int32_t NLC,
                         std::int32_t* MEMB);

// The class of highest posterior probability of each examinee 1..N (ties to
// the higher class), into MEMB[0..N-1].
void Classify(const estimation::Model& m, std::int32_t N, std::int32_t NLC,
              std::int32_t* MEMB);

}  // namespace report

#endif  // ZUK_REPORT_REPORT_H_
