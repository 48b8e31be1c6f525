// One EM iteration at capacity (5 classes, 5000 examinees, 50 items) with
// the reference kernel and the fast kernel.
//
// The data are bench/big5000x50.dat (a synthetic 5-class model).  Every
// kernel starts from the same state, the estimates after ten iterations from
// the starting values; an iteration does not change the parameters in force,
// so each repetition does the same work.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "benchmark/benchmark.h"
#include "em_fast.h"
#include "estimation/estimation.h"

namespace estimation {
namespace {

struct Capacity {
  std::unique_ptr<Responses> Y = std::make_unique<Responses>();
  std::unique_ptr<Model> m = std::make_unique<Model>();
  Problem p;
  ReferenceKernel reference;
  FastKernel fast;
  internal::PortableFastKernel portable;

  Capacity() {
    std::ifstream in(ZUK_BENCH_DATA);
    std::string line;
    std::getline(in, line);
    std::getline(in, line);
    std::istringstream params(line);
    int skip, NLCMIN, NLCMAX;
    params >> skip >> skip >> p.NITEMS >> NLCMIN >> NLCMAX >> p.N;
    std::getline(in, line);
    for (int I = 1; I <= p.N; ++I) {
      if (!std::getline(in, line) || static_cast<int>(line.size()) < p.NITEMS) {
        std::fprintf(stderr, "cannot read %s\n", ZUK_BENCH_DATA);
        std::exit(1);
      }
      for (int J = 1; J <= p.NITEMS; ++J) (*Y)(I, J) = line[J - 1] - '0';
    }
    p.Y = Y.get();
    p.NLC = MAXLC;
    STARTV(*m, p.N, p.NITEMS, p.NLC);
    fast.Prepare(*Y, p.N, p.NITEMS);
    portable.Prepare(*Y, p.N, p.NITEMS);
    for (int it = 0; it < 10; ++it) {
      fast.Iterate(*m, p);
      for (int K = 1; K <= p.NLC; ++K) {
        m->MIXPAR(K) = m->MIXNEW(K);
        for (int J = 1; J <= p.NITEMS; ++J) m->THETA(K, J) = m->THETANEW(K, J);
      }
    }
  }
};

Capacity& Data() {
  static Capacity data;
  return data;
}

template <typename Kernel>
void RunKernel(benchmark::State& state, Kernel Capacity::*kernel) {
  Capacity& d = Data();
  for (auto _ : state) {
    (d.*kernel).Iterate(*d.m, d.p);
    benchmark::DoNotOptimize(d.m->DIFF);
    benchmark::ClobberMemory();
  }
}

void BM_Reference(benchmark::State& state) { RunKernel(state, &Capacity::reference); }
void BM_Fast(benchmark::State& state) { RunKernel(state, &Capacity::fast); }
void BM_FastPortable(benchmark::State& state) { RunKernel(state, &Capacity::portable); }
void BM_PrepareFast(benchmark::State& state) {
  Capacity& d = Data();
  for (auto _ : state) d.fast.Prepare(*d.Y, d.p.N, d.p.NITEMS);
}

BENCHMARK(BM_Reference)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Fast)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FastPortable)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrepareFast)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace estimation

BENCHMARK_MAIN();
