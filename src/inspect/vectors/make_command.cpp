// `vectors make`: the three families written under OUTDIR with manifest.json.
//
// Layout (paths relative to OUTDIR, as the manifest gives them):
//   encoder/NAME.in                the input; its expected outputs beside it as
//   encoder/NAME.expected.lz77     the token file,
//   encoder/NAME.expected.vrelz    the container and
//   encoder/NAME.expected.json     the report, and the statistics line of the
//   encoder/NAME.expected.txt      LZ77 stage; split/NAME.json its split file
//   valid/NAME.vrelz               a container, with its data NAME.bin and
//                                  token stream NAME.lz77
//   invalid/NAME.vrelz             a container that breaks one check
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "inspect/input.h"
#include "inspect/inspect.h"
#include "inspect/vectors/coverage.h"
#include "inspect/vectors/vectors_command.h"

namespace vrel::inspect::vectors {

// Draws the vectors from one seeded generator, writes their files and describes them in a
// manifest. make_command gathers the families into one list, entry writes a vector's files while
// it builds the JSON object for it, and write_file turns a failed write into Trouble. The manifest
// comes last, because it holds the coverage of the whole list, and that coverage also decides the
// exit status. The strings of family_name are stored as "family", and the run command compares
// them literally, so both sides must change together.
const char* family_name(Family family) {
  switch (family) {
    case Family::kEncoder:
      return "encoder";
    case Family::kValid:
      return "valid";
    case Family::kInvalid:
      return "invalid";
  }
  return "";
}

namespace {

void write_file(const std::filesystem::path& root, const std::string& relative,
                const std::string& bytes) {
  const std::filesystem::path path = root / relative;
  // Folders such as encoder/ or split/ appear with their first file, so callers need not prepare
  // them.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so an error that shows up only then, such as a full disk, is still
  // caught. The stream keeps its error state, so the one test below also covers a failed open or
  // write.
  file.close();
  if (!file) throw Trouble("cannot write '" + path.string() + "'");
}

// Has a side effect besides its result: the files are written here. The paths stored in the object
// stay relative to root, so a finished set can be moved.
nlohmann::json entry(const std::filesystem::path& root, const Vector& v) {
  nlohmann::json e = nlohmann::json::object();
  e["name"] = v.name;
  e["family"] = family_name(v.family);
  e["corner"] = v.corner;
  nlohmann::json expected = nlohmann::json::object();
  switch (v.family) {
    case Family::kEncoder: {
      const std::string stem = "encoder/" + v.name;
      e["input"] = stem + ".in";
      write_file(root, stem + ".in", v.input);
      nlohmann::json args = nlohmann::json::array();
      for (const std::string& arg : v.args) {
        // The word "split" stands for the split file: {"-s", "split", "-c"} of split-array becomes
        // "-s", "split/split-array.json", "-c". Such a vector must have split_text set, since it
        // is dereferenced here.
        if (arg == "split") {
          args.push_back("split/" + v.name + ".json");
          write_file(root, "split/" + v.name + ".json", *v.split_text);
        } else {
          args.push_back(arg);
        }
      }
      e["args"] = args;
      expected["tokens"] = stem + ".expected.lz77";
      expected["container"] = stem + ".expected.vrelz";
      expected["report"] = stem + ".expected.json";
      // Empty for vectors with "-f", whose input skips the LZ77 stage.
      if (!v.statistics.empty()) {
        expected["statistics"] = stem + ".expected.txt";
        write_file(root, stem + ".expected.txt", v.statistics);
      }
      // Without a "data" entry the run command compares restored data with the input file itself.
      if (v.data != v.input) {  // a token stream given to the Huffman stage alone
        expected["data"] = stem + ".expected.bin";
        write_file(root, stem + ".expected.bin", v.data);
      }
      write_file(root, stem + ".expected.lz77", v.tokens);
      write_file(root, stem + ".expected.vrelz", v.container);
      write_file(root, stem + ".expected.json", v.report);
      e["expected"] = expected;
      break;
    }
    case Family::kValid: {
      const std::string stem = "valid/" + v.name;
      e["input"] = stem + ".vrelz";
      expected["data"] = stem + ".bin";
      expected["tokens"] = stem + ".lz77";
      write_file(root, stem + ".vrelz", v.input);
      write_file(root, stem + ".bin", v.data);
      write_file(root, stem + ".lz77", v.tokens);
      e["expected"] = expected;
      break;
    }
    case Family::kInvalid: {
      const std::string stem = "invalid/" + v.name;
      e["input"] = stem + ".vrelz";
      write_file(root, stem + ".vrelz", v.input);
      e["check"] = failure_text(v.check);
      e["words"] = failure_description(v.check);
      break;
    }
  }
  return e;
}

}  // namespace

int make_command(const std::string& outdir, uint64_t seed, Scale scale, std::ostream& out) {
  // The families share this generator, so their order is part of the result. At full scale the
  // encoder family draws more from it, so one seed can give the later families different bytes at
  // the two scales.
  Rng rng(seed);
  std::vector<Vector> vectors = encoder_vectors(rng, scale);
  for (Vector& v : valid_vectors(rng, scale)) vectors.push_back(std::move(v));
  for (Vector& v : invalid_vectors(rng)) vectors.push_back(std::move(v));

  const std::filesystem::path root(outdir);
  // A folder that already exists is no error. Files with the same names are overwritten, others in
  // it stay.
  std::error_code ec;
  std::filesystem::create_directories(root, ec);
  if (ec) throw Trouble("cannot create '" + outdir + "': " + ec.message());
  nlohmann::json manifest = nlohmann::json::object();
  manifest["seed"] = seed;
  manifest["scale"] = scale == Scale::kFull ? "full" : "small";
  nlohmann::json list = nlohmann::json::array();
  size_t counts[3] = {0, 0, 0};
  for (const Vector& v : vectors) {
    list.push_back(entry(root, v));
    // The enumerator's value is the index, so the counts printed below depend on the order
    // encoder, valid, invalid and on values 0 to 2.
    ++counts[static_cast<int>(v.family)];
  }
  manifest["vectors"] = std::move(list);
  manifest["coverage"] = coverage(vectors);
  write_file(root, "manifest.json", manifest.dump(2) + "\n");
  const bool complete = manifest["coverage"]["complete"].get<bool>();
  out << vectors.size() << " vectors (" << counts[0] << " encoder, " << counts[1] << " valid, "
      << counts[2] << " invalid) in " << outdir << "; coverage "
      << (complete ? "complete" : "incomplete") << "\n";
  // Incomplete coverage shows only in the status and the printed line; the set has been written in
  // full by then.
  return complete ? kExitSame : kExitFound;
}

}  // namespace vrel::inspect::vectors
