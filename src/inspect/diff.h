// `vrel-inspect diff`: the first difference between two files of one kind,
// named by its cause in the terms of the format; the lines after it list
// what differs as a consequence ("  then: ..."). Exit status as cmp.
#pragma once

#include <ostream>

#include "inspect/input.h"

namespace vrel::inspect {

// Each returns true when the files differ; they are of the kind named.
bool diff_containers(const InputFile& a, const InputFile& b, bool all, std::ostream& out);
bool diff_tokens(const InputFile& a, const InputFile& b, std::ostream& out);
bool diff_reports(const InputFile& a, const InputFile& b, bool all, std::ostream& out);

// Items shown before and after a differing token.
inline constexpr int kContextItems = 2;

}  // namespace vrel::inspect
