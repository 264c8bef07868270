// Measures the library on the validation faces of a folder of labelled photos and prints the
// tables. With --compare it also fails on a figure that fell from the reached ones; with --record
// it writes the figures as the new reached ones. With --sheets it draws, for each sub-mode, the
// faces that failed and the N worst (--worst, 16 unless given) into DIR/submodeM.png, with a list
// beside it in DIR/submodeM.txt.
//
//   accuracy FACES [--threads N] [--every N] [--empty N] [--clip-every N]
//            [--compare FILE | --record FILE] [--sheets DIR [--worst N]]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

#include "bench/accuracy/figures.h"
#include "bench/accuracy/sheet.h"

namespace {

using namespace accuracy;

// An empty compare, record or sheets means that run skips that step.
struct Options {
  std::string faces;
  Plan plan;
  std::string compare, record;
  std::string sheets;
  int32_t worst = 16;
};

// strtol leaves end at the first character it cannot use: for "abc" that is the start of the text,
// for "12x" it is the x, and both throw. The lower limit of 1 keeps zero out of the counts and
// strides of the plan. A number too large for long comes back as the limit of long, which the
// range check refuses.
int32_t count_of(const char* name, const char* text) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 1 || value > 4096) {
    throw std::invalid_argument(std::string(name) + " takes a whole number from 1 to 4096");
  }
  return static_cast<int32_t>(value);
}

// An option takes the next word as its value, whatever that word looks like. An option that stands
// last has no value, so it matches no branch and ends in the unknown-argument error, as does a
// second folder name. When an option is repeated, its last value wins.
Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    const bool has_value = i + 1 < argc;
    if (word == "--threads" && has_value) {
      options.plan.threads = count_of("--threads", argv[++i]);
    } else if (word == "--every" && has_value) {
      options.plan.every = count_of("--every", argv[++i]);
    } else if (word == "--empty" && has_value) {
      options.plan.empty_per_kind = count_of("--empty", argv[++i]);
    } else if (word == "--clip-every" && has_value) {
      options.plan.clip_every = count_of("--clip-every", argv[++i]);
    } else if (word == "--compare" && has_value) {
      options.compare = argv[++i];
    } else if (word == "--record" && has_value) {
      options.record = argv[++i];
    } else if (word == "--sheets" && has_value) {
      options.sheets = argv[++i];
    } else if (word == "--worst" && has_value) {
      options.worst = count_of("--worst", argv[++i]);
    } else if (options.faces.empty() && !word.starts_with("--")) {
      options.faces = word;
    } else {
      throw std::invalid_argument("unknown argument " + word);
    }
  }
  if (options.faces.empty()) throw std::invalid_argument("name the folder of labelled photos");
  return options;
}

int run(const Options& options) {
  const auto start = std::chrono::steady_clock::now();
  const std::vector<LabelledFace> faces = read_labels(options.faces + "/validation.csv");
  if (faces.empty()) throw std::runtime_error("validation.csv holds no face");
  std::vector<Photo> photos;
  photos.reserve(faces.size());
  // Photos are loaded in the order of the faces, so photos[i] belongs to faces[i]. Keep the two
  // lists in step, because they are passed on side by side.
  for (const LabelledFace& face : faces)
    photos.push_back(load_photo(options.faces + "/" + face.file));

  const Plan& plan = options.plan;
  const Measurements measurements = measure(faces, photos, plan);
  const Figures figures = figures_of(faces, measurements, plan);
  // The clock is read before anything is printed or drawn, so the time covers reading the labels
  // and photos, measuring and working out the figures, but not the sheets.
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  const std::string sampled = plan.every == 1 ? std::string("every face in every kind of frame")
                                              : "every face in upright BGR frames and every " +
                                                    std::to_string(plan.every) + "th in the others";
  std::printf(
      "%s on %zu validation faces: %s, %d frames of each kind with no face in every sub-mode, "
      "and a clip of every %d%s face in preview. Rectangles: the labelled square scaled by 0.9 to "
      "1.1 and shifted by up to 5 %%, the same every run; angle 0 unless turned. Capture: one "
      "handle for each thread and sub-mode. Preview: a fresh handle for each face and each clip, "
      "read on the third of three equal frames. Errors in percent of the face's side, over the "
      "faces with status 0.\n\n",
      qelfoGetOutlineVersion().version_text, faces.size(), sampled.c_str(), plan.empty_per_kind,
      plan.clip_every, plan.clip_every == 1 ? "st" : "th");
  // The heading went through printf and the tables go through std::cout. Flushing here keeps the
  // heading first, however the two are buffered.
  std::fflush(stdout);
  print_tables(std::cout, faces, measurements);
  std::cout << "\nMeasured in " << static_cast<int>(seconds) << " s on " << plan.threads
            << " threads.\n";

  if (!options.record.empty()) {
    std::ofstream file(options.record);
    file << "# Figures that the accuracy measurement reached; CI fails on a fall from them.\n"
            "# Written by `make accuracy-record FACES=<folder>` after the model data changes.\n";
    write_figures(file, figures);
    // A file that did not open already has its fail bit set, so this one check after the flush
    // covers opening as well as writing.
    if (!file.flush()) throw std::runtime_error("cannot write " + options.record);
    std::cout << "Recorded the figures in " << options.record << ".\n";
  }
  if (!options.sheets.empty()) {
    std::filesystem::create_directories(options.sheets);
    for (uint32_t submode = 0; submode < kSubmodeCount; ++submode) {
      write_sheet(options.sheets + "/submode" + std::to_string(submode), submode, options.worst,
                  faces, photos, measurements);
    }
    std::cout << "Drew the worst faces of each sub-mode in " << options.sheets << ".\n";
  }
  // The comparison comes last, so the tables, the record and the sheets are already written when a
  // fallen figure makes the run fail.
  if (options.compare.empty()) return EXIT_SUCCESS;
  std::ifstream file(options.compare);
  if (!file) throw std::runtime_error("cannot read " + options.compare);
  const std::vector<std::string> lines = falls(read_figures(file), figures);
  for (const std::string& line : lines) std::cout << "fell: " << line << '\n';
  std::cout << (lines.empty() ? "No figure fell from " : "Figures fell from ") << options.compare
            << ".\n";
  return lines.empty() ? EXIT_SUCCESS : EXIT_FAILURE;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(parse(argc, argv));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "accuracy: %s\n", e.what());
    // The value 2 sets a run that could not finish apart from one that finished and found fallen
    // figures, for which run returns EXIT_FAILURE.
    return 2;
  }
}
