// The stages' enemy script files of the sample data set, assembled from
// their text sources in sampledata/ecl/ by the game's own assembler.
#pragma once
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "enemy/ecl_assembler.h"

#ifndef QZ09_SAMPLEDATA_DIR
#error "QZ09_SAMPLEDATA_DIR names the folder of the sample data sources"
#endif

namespace sampledata {

// "data/ecldata1.ecl" to "data/ecldata3.ecl" into out (Add(name, bytes),
// Fail(text)).
template <class Output>
void MakeEnemyScripts(Output& out) {
  for (int stage = 1; stage <= 3; ++stage) {
    const std::string source = std::string(QZ09_SAMPLEDATA_DIR) + "/ecl/ecldata" + std::to_string(stage) + ".txt";
    std::ifstream f(source, std::ios::binary);
    if (!f) return out.Fail(("cannot read " + source).c_str());
    std::stringstream text;
    text << f.rdbuf();
    std::vector<uint8_t> image;
    std::string error;
    if (!AssembleEcl(text.str(), &image, &error)) return out.Fail((source + ": " + error).c_str());
    out.Add(("data/ecldata" + std::to_string(stage) + ".ecl").c_str(), image);
  }
}

}  // namespace sampledata
