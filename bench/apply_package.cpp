// The launcher's two extractions of the benchmark's version package (bench/extract_support.h)
// as a program of its own, built for Windows too, so that bench_extract can time the Windows
// build's extraction under Wine: the package into OUT, then the inner archive beside it.
//   apply_package PACKAGE PASSWORD OUT
#include <string>

#include "platform/zip_extract.h"

int main(int argc, char** argv) {
  namespace platform = velmo::platform;
  if (argc != 4) return 2;
  const std::filesystem::path out = argv[3];
  return platform::extract(argv[1], std::string(argv[2]), out, {"ve180503.zip"}) &&
                 platform::extract(out / "ve180503.zip", std::nullopt, out,
                                   {"VelmoAtu.exe", "ver180503.vel"})
             ? 0
             : 1;
}
