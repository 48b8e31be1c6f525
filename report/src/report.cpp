// The report file's lines, the solution block and the membership files.
#include "report/report.h"

#include <string>
#include <vector>

#include "fmtio/fmtio.h"

namespace report {
namespace {

using estimation::MAXLC;
using fmtio::Out;

// The version printed in the program line, a single-precision constant.
constexpr float kVersion = 2.0f;

// The initializer list lives until the end of the full expression that holds the call, so the span
// over it stays valid for the whole of fmtio::Write. Items are matched to the format's edit
// descriptors in list order.
void Write(int unit, std::string_view format, std::initializer_list<Out> items) {
  fmtio::Write(unit, format, std::span<const Out>(items.begin(), items.size()));
}

// The items of a row of responses.
std::vector<Out> RowItems(std::span<const std::int32_t> row) {
  // Each response becomes one integer item, in column order, so a row of NITEMS responses gives
  // NITEMS items for the input format to lay out.
  std::vector<Out> items;
  items.reserve(row.size());
  for (std::int32_t v : row) items.emplace_back(v);
  return items;
}

}  // namespace

void WriteRunHeader(int unit, const RunHeader& h) {
  // The credit lines are spliced between apostrophes, so the format writes them as literal text.
  // An apostrophe inside them would end the literal early; the shown lines hold none.
  const std::string program =
      "(' PROGRAM: ZUK, VERSION=',F3.1/'" + std::string(kCreditLine1) + "'/'" +
      std::string(kCreditLine2) + "'/" +
      "' NUMBER OF ITEMS ',I3/"
      "' MINIMUM NUMBER OF LATENT CLASSES FOR SOLUTION  ',I3/"
      "' MAXIMUM NUMBER OF LATENT CLASSES FOR SOLUTION  ',I3/"
      "' NUMBER OF EXAMINEES ',I6/"
      "' NUMBER OF EXAMINEES READ ',I6/"
      "' CONVERGENCE CRITERION ',F8.6/"
      "' MAXIMUM NUMBER OF ITERATIONS ',I5/"
      "' MEMBERSHIP FILES REQUESTED: ',I1)";
  // Nine items fill the nine edit descriptors in order. The version goes to F3.1, so 2.0 prints as
  // "2.0". The rest go to I3, I3, I3, I6, I6, F8.6, I5 and I1.
  Write(unit, program,
        {static_cast<double>(kVersion), h.NITEMS, h.NLCMIN, h.NLCMAX, h.N,
         h.NREAD, h.CRIT, h.MAXIT, h.MEMSOL});
  Write(unit, "(' INPUT FORMAT ',A28/)", {h.IFMT});
  Write(unit, "(' FIRST OBSERVATION READ:')", {});
  const std::vector<Out> first = RowItems(h.first_row);
  // The first row is written under the data's own input format, so the header shows how that
  // format lays out the responses it read.
  fmtio::Write(unit, h.IFMT, first);
}

void WriteTraceHeader(int unit) {
  Write(unit, "(/' ITERATION    FUNCTION VALUE')", {});
}

void WriteTraceLine(int unit, std::int32_t ITER, double DIFF) {
  Write(unit, "(6X,I4,4X,F14.11)", {ITER, DIFF});
}

void WriteNotConverged(int unit) {
  Write(unit, "(' CONVERGENCE NOT ATTAINED')", {});
}

void WriteSolutionBlock(int unit, const estimation::Model& m,
                        const estimation::FitStatistics& s, std::int32_t NLC,
                        std::int32_t NITEMS) {
  Write(unit, "('--------------------------------------------------')", {});
  Write(unit,
        "(/' SOLUTION FOR ',I1,' LCS'/' CONVERGENCE ATTAINED AT ',F12.10/"
        "' FINAL THETA VALUES:')",
        {NLC, m.DIFF});
  for (std::int32_t k = 1; k <= NLC; ++k) {
    Write(unit, "('      LC #',I1,' MIXTURE PARAMETER ',F10.8)", {k, m.MIXNEW(k)});
  }
  Write(unit, "(' FINAL CONDITIONAL PROBABILITIES:')", {});
  for (std::int32_t k = 1; k <= NLC; ++k) {
    // The two leading slashes put two empty lines before each class's heading. The single slash of
    // the trace header puts one.
    Write(unit, "(//'     LC ITEM     CONDITIONAL P')", {});
    for (std::int32_t j = 1; j <= NITEMS; ++j) {
      Write(unit, "(5X,I2,2X,I2,8X,F11.8)", {k, j, m.THETANEW(k, j)});
    }
  }
  // Degrees of freedom are shown only when they are not negative.
  if (s.DF >= 0) {
    // The doubled apostrophes inside the literal write DF between single quotes.
    Write(unit, "(/' LOG LIKELIHOOD ',F18.6,'  ''DF'' ',I10)", {m.LL, s.DF});
  } else {
    Write(unit, "(/' LOG LIKELIHOOD ',F18.6)", {m.LL});
  }
  // Four items fill F18.6, F18.6, I5 and F18.6 in that order, so NPAR sits between AIC and BIC.
  Write(unit,
        "(' G SQR ',F18.6/' AIC ',F18.6,' WITH ',I5,' INDEPENDENT PARAMETERS'/"
        "' BIC ',F18.6)",
        {s.GSQR(NLC), s.AIC(NLC), s.NPAR, s.BIC(NLC)});
}

void Classify(const estimation::Model& m, std::int32_t N, std::int32_t NLC,
              std::int32_t* MEMB) {
  // With three classes, posteriors 0.4, 0.4 and 0.2 give class 2: the second 0.4 passes the >=
  // test against 0.4, and 0.2 does not.
  for (std::int32_t i = 1; i <= N; ++i) {
    std::int32_t best = 1;
    double pbest = m.POST(1, i);
    for (std::int32_t k = 2; k <= NLC; ++k) {
      // Equality moves on: a shared highest probability goes to the higher
      // class.
      if (m.POST(k, i) >= pbest) {
        best = k;
        pbest = m.POST(k, i);
      }
    }
    MEMB[i - 1] = best;
  }
}

std::string MembershipFileName(std::int32_t k) {
  // '0' + k gives a single digit only for k from 1 to 9; for example, k = 3 gives "LC3.0UT".
  return "LC" + std::string(1, static_cast<char>('0' + k)) + ".0UT";
}

int WriteMembershipFiles(const estimation::Model& m,
                         const estimation::Responses& Y, std::string_view IFMT,
                         std::int32_t N, std::int32_t NITEMS, std::int32_t NLC,
                         std::int32_t* MEMB) {
  Classify(m, N, NLC, MEMB);
  std::vector<Out> record;
  // Every class reuses kMembershipUnit and closes it before the next file opens. A failed open
  // returns at once, so the files of the lower classes are already written and closed.
  for (std::int32_t k = 1; k <= NLC && k <= MAXLC; ++k) {
    const int status = fmtio::Open(kMembershipUnit, MembershipFileName(k),
                                   fmtio::Access::kWrite, true);
    if (status != fmtio::kOk) return status;
    for (std::int32_t i = 1; i <= N; ++i) {
      if (MEMB[i - 1] != k) continue;
      // The one record vector is cleared and refilled for each examinee of class k, with responses
      // in item order from Y(i, 1) to Y(i, NITEMS).
      record.clear();
      for (std::int32_t j = 1; j <= NITEMS; ++j) record.emplace_back(Y(i, j));
      fmtio::Write(kMembershipUnit, IFMT, record);
    }
    fmtio::Close(kMembershipUnit);
  }
  return 0;
}

}  // namespace report
