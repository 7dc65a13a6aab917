// One keystroke of the choice search in the demo's large district (20 lists, 5,000 choices, some
// with names too long for the list): the pattern, the match over every item and the tree rebuilt
// from the ballot (the view keeps no search index). The second figure adds what the voter waits
// for: drawing the shown list, with a pick deep in list 17 scrolled to the middle and the long
// names shortened, until the X server has finished it. Goal: one frame, 16 ms.
// Starts its own X server for the toolkit's font metrics and the drawing.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/ui/demo_district.h"
#include "tests/ui/x_server.h"
#include "ui/views/choice_picker.h"
#include "ui/views/choice_tree.h"
#include "ui/views/search_input.h"
#include "vote/ballot.h"

// After the program's headers: Xlib defines names they use.
#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/x.H>

namespace sorvimend {
namespace {

// The lists as the choice view gives them to the picker; pickedNumber's choice comes back in picked.
std::vector<PickerList> pickerLists(const Ballot& ballot, const std::string& pickedNumber, const void*& picked) {
  std::vector<PickerList> lists;
  for (const auto& list : ballot.lists()) {
    PickerList& entry = lists.emplace_back();
    entry.name = list->name();
    for (const auto& choice : list->choices()) {
      entry.choices.push_back(PickerChoice{choice->number() + " " + choice->name(), choice.get()});
      if (choice->number() == pickedNumber) picked = choice.get();
    }
  }
  return lists;
}

void runSearch(benchmark::State& state, bool drawn) {
  setenv("SV_SOURCE_DIR", SV_DEFAULT_SOURCE_DIR, 0);
  if (!testing::requireDisplay()) {
    state.SkipWithError("no X server");
    return;
  }
  static const std::unique_ptr<Ballot> ballot = testing::largeDemoDistrict();
  if (!ballot) {
    state.SkipWithError("no demo district");
    return;
  }
  const void* picked = nullptr;
  std::vector<PickerList> lists = pickerLists(*ballot, drawn ? "4321" : "", picked);

  // The list and the search field where the choice view has them.
  Fl_Double_Window window(0, 0, 1024, 600);
  auto* tree = new ChoiceTree(60, 114, 450, 396, FL_BLUE, FL_GRAY, ChoiceTreeIcons{});
  auto* search = new SearchInput(105, 520, 353, 50, "Otsi");
  window.end();
  ChoicePicker picker(std::move(lists), picked, *tree, *search, ChoicePicker::Texts{"a", "b", "none"}, {});
  if (drawn) {
    window.show();
    testing::settle(0.3);
  }
  const char* const texts[] = {"ma", "mar", "ta", "õun", "12"};
  std::size_t i = 0;
  for (auto _ : state) {
    search->searchText(texts[i++ % 5]);
    picker.search();
    if (drawn) {
      window.redraw();
      Fl::flush();
      XSync(fl_display, False);
    }
    benchmark::DoNotOptimize(tree->root());
  }
}

void SearchKeystroke5000(benchmark::State& state) { runSearch(state, false); }
void SearchKeystroke5000Drawn(benchmark::State& state) { runSearch(state, true); }
BENCHMARK(SearchKeystroke5000)->Unit(benchmark::kMillisecond);
BENCHMARK(SearchKeystroke5000Drawn)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sorvimend

BENCHMARK_MAIN();
