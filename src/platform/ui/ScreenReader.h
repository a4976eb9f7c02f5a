#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ScreenInspector.h"

namespace platform::ui {

class AlertController;
class MessageComposeViewController;
class NavigationBar;
class TabBar;

// Reads a screen into its elements in reading order: what ScreenInspector::snapshot() returns.
// Each widget's elements and what the user can do to them are read here; the inspector's
// actions use the snapshot.
class ScreenReader {
  public:
    // The describers added through ScreenInspector::addDescriber.
    static std::vector<ScreenInspector::Describer>& describers();

    // Fills a text input as typing would: it becomes the first responder, then its whole text is
    // replaced.
    static bool fillTextInput(Responder* input, const std::string& text);

    // The number of the next text input, from 1 in screen order.
    int nextInputNumber() { return ++inputs; }

    ScreenSnapshot snap;
    bool listedFirstResponder = false;

    void add(ScreenElement e) { snap.elements.push_back(std::move(e)); }

    void markModal();
    void finish();
    void walk(View& v, std::optional<IndexPath> inRow = std::nullopt);
    // A tagged view that takes taps or presses but shows nothing itself, so that "tap #TAG" can
    // be found: controls, labels and images were listed as what they are.
    void describeTagged(View& v, const std::optional<IndexPath>& inRow);
    // Controls and texts; answers whether the view's subtree is done with.
    bool describeLeaf(View& v, const std::optional<IndexPath>& inRow);
    void describeNavigationBar(NavigationBar& bar);
    void describeTabBar(TabBar& bar);
    void describeAlert(AlertController& alert);
    void describeComposer(MessageComposeViewController& composer);
    // The texts of a cell's labels, badges and titles, in reading order, and the same with
    // colour marks.
    void collectTexts(View& v, std::vector<std::string>& parts, std::vector<std::string>& styled);
    // Controls and links inside a cell, listed after its row.
    void walkCellControls(View& v, const IndexPath& ip);
    void collectMarks(View& v, std::vector<std::string>& marks);
    // The row's text; `styled` gets the text with colour marks when some part has them.
    template <class Cell>
    std::string rowText(Cell& cell, std::vector<std::string>& parts, std::string& styled);
    void describeTable(TableView& table);
    void describeCollection(CollectionView& cv);

  private:
    int inputs = 0;
    bool modalSeen = false;
};

}  // namespace platform::ui
