// Writes the seed corpora of the fuzzers: make_seeds DEMO_TEXT DIRECTORY
// fills DIRECTORY/<target>/ with the demo database, the crafted databases,
// command lines and condition formats, in each target's input form.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/seed_databases.h"

namespace {

using trasbas::fuzz::DatabaseImage;

// Writes the bytes as one file, replacing an earlier one of the same name. Binary mode keeps the
// length bytes of an image and the line ends between words unchanged on platforms that translate
// them.
void writeSeed(const std::filesystem::path& directory, const std::string& name,
               const std::string& bytes) {
  std::filesystem::create_directories(directory);
  std::ofstream out(directory / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Each inner list is one command line, already split into words. An option that holds a blank
// therefore takes two words, with the opening quote in one and the closing quote in the other, as
// in the CND entries.
const std::vector<std::vector<std::string>> kCommandLines = {
    {"IN", "OUT", "CRIA"},
    {"c:\\data\\in", "d:\\out\\OUT", "ANX", "INI=5", "FIM=$20"},
    {"IN", "OUT", "cria", "VER=-10", "TAG=10,24;69 70", "INI=-3"},
    {"IN", "OUT", "CRIA", "\"CND=[V10]:[\'Barros\']", "@T\""},
    {"IN", "OUT", "ANX", "\"CND=[O24,", "T10]>[]@>\"", "VER=2"},
    {"IN", "OUT", "CRIA", "TAG=", "FIM"},
    {"IN", "OUT", "XXX"},
};

// Conditions as the copy run passes them, after the "CND=" of the option.
const std::vector<std::string> kConditions = {
    "[V10]",
    "[V10]:['Barros']",
    "[O24,T20]>[]",
    "[V69]=['SERIALS']",
    "['a',V30,'b']#[V26]",
    "[T5,V70]<[]",
    "[V10,V10,V10,V10,V10,V10,V10,V10,V10,V10,V10,V10,V10,V10,V10,V10,V10,V10,V10,V10,V10]",
    "[V-5]:[O100]",
    "[]]",
    "['unclosed",
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_seeds DEMO_TEXT DIRECTORY\n");
    return 2;
  }
  const std::filesystem::path root = argv[2];
  std::vector<std::pair<std::string, DatabaseImage>> databases = trasbas::fuzz::craftedDatabases();
  databases.emplace_back("demo", trasbas::fuzz::demoDatabase(argv[1]));

  for (const auto& [name, image] : databases) {
    writeSeed(root / "database", name, trasbas::fuzz::encodeImage(image));
    // The copy run: the mode byte, then the words after the two paths.
    const std::vector<std::string> options[] = {{"CRIA"},
                                                {"ANX", "VER=3"},
                                                {"CRIA", "TAG=10,24", "INI=2", "FIM=9"},
                                                {"CRIA", "\"CND=[V10]:['a']@T\""},
                                                {"ANX", "TAG=69", "\"CND=[O24,T10]>[]@>\""}};
    // Numbers restart for each database, whose name keeps the files apart: five option lists in
    // three layouts give demo-1 to demo-15, and demo-4 is the second list with layout C.
    int n = 0;
    for (const auto& words : options) {
      for (const char layout : {'C', 'A', 'E'}) {
        // The image's lengths mark where it ends, so the layout byte is the first of the rest and
        // the words follow it with no separator.
        writeSeed(root / "copy_run", name + "-" + std::to_string(++n),
                  trasbas::fuzz::encodeImage(
                      image, std::string(1, layout) + trasbas::fuzz::joinWords(words)));
      }
    }
  }
  int n = 0;
  for (const auto& words : kCommandLines) {
    writeSeed(root / "command_line", std::to_string(++n), trasbas::fuzz::joinWords(words));
  }
  n = 0;
  for (const std::string& condition : kConditions) {
    // The first byte is the raw value 1, 3 or 7, not a digit, and the condition follows at once;
    // ten conditions give 30 seeds.
    for (const char mfn : {'\x01', '\x03', '\x07'}) {
      writeSeed(root / "condition", std::to_string(++n), std::string(1, mfn) + condition);
    }
  }
  return 0;
}
