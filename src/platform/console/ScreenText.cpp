/*
 * Turns a snapshot of the headless UI, and the record of what the client started outside itself,
 * into plain text lines. formatScreen walks the elements in snapshot order and hands each to
 * formatElement, which puts together a kind word, a body chosen by kind, an optional tag and a
 * bracketed list of states. formatOutside takes no snapshot: it reads the shared histories of
 * opened URLs, message drafts and store items, then the pasteboard, and sorts URLs into line types
 * by their scheme.
 */
#include "platform/console/ScreenText.h"

#include <vector>

#include "platform/foundation/Text.h"
#include "platform/ui/Application.h"
#include "platform/ui/MessageComposeViewController.h"
#include "platform/ui/Pasteboard.h"

namespace platform::console {

namespace {

using ui::ElementKind;

// The switch has no default case, so a compiler that checks enum switches can point out a new
// ElementKind without a word. The return after it serves only values that match no case.
std::string kindWord(ElementKind kind) {
    switch (kind) {
        case ElementKind::Title:
            return "title";
        case ElementKind::BackButton:
            return "back";
        case ElementKind::BarButton:
            return "bar button";
        case ElementKind::Label:
            return "label";
        case ElementKind::Badge:
            return "badge";
        case ElementKind::Link:
            return "link";
        case ElementKind::Image:
            return "image";
        case ElementKind::Button:
            return "button";
        case ElementKind::TextInput:
            return "input";
        case ElementKind::Switch:
            return "switch";
        case ElementKind::Segment:
            return "segment";
        case ElementKind::Slider:
            return "slider";
        case ElementKind::DatePicker:
            return "date picker";
        case ElementKind::Activity:
            return "activity";
        case ElementKind::SectionHeader:
            return "section";
        case ElementKind::Row:
            return "row";
        case ElementKind::MoreRows:
            return "more rows";
        case ElementKind::Item:
            return "item";
        case ElementKind::Tab:
            return "tab";
        case ElementKind::Alert:
            return "alert";
        case ElementKind::AlertButton:
            return "alert button";
        case ElementKind::Overlay:
            return "overlay";
        case ElementKind::Toast:
            return "toast";
        case ElementKind::MenuItem:
            return "menu item";
        case ElementKind::WebPage:
            return "web page";
        case ElementKind::WebText:
            return "web text";
        case ElementKind::View:
            return "view";
    }
    return "element";
}

// Typed text wins over the placeholder. The brackets set a field that is empty apart from one that
// holds text.
std::string inputText(const ui::ScreenElement& e) {
    if (!e.text.empty()) return e.text;
    if (!e.detail.empty()) return "(empty, placeholder " + e.detail + ")";
    return "(empty)";
}

}  // namespace

std::string formatElement(const ui::ScreenElement& e) {
    std::string line = kindWord(e.kind);
    std::vector<std::string> states;
    // Styled text replaces the plain text only for rows, items and the kinds handled by the
    // default case; the other cases read e.text directly.
    const std::string& shown = e.styled.empty() ? e.text : e.styled;
    switch (e.kind) {
        case ElementKind::TextInput:
            line += " " + std::to_string(e.inputNumber) + ": " + inputText(e);
            if (e.secure) states.push_back("secure");
            if (e.focused) states.push_back("typing");
            break;
        case ElementKind::Row:
        case ElementKind::Item:
            // A row or item without an index path still prints, as "row: text".
            if (e.indexPath) line += " " + e.indexPath->toString();
            line += ": " + shown;
            // The order of the pushes is the order of output: marks first, then "checked", then
            // the "selected" and "disabled" added after the switch.
            states.insert(states.end(), e.marks.begin(), e.marks.end());
            if (e.checked) states.push_back("checked");
            break;
        case ElementKind::MoreRows:
            // This assigns instead of appending, so the kind word is dropped: a detail of "12"
            // gives "(12 more rows)".
            line = "(" + e.detail + " more rows)";
            break;
        case ElementKind::Switch:
        case ElementKind::Slider:
            // For these two kinds the value shown is in detail, and e.text is not printed.
            line += ": " + e.detail;
            break;
        case ElementKind::Activity:
            if (!e.text.empty()) line += ": " + e.text;
            break;
        case ElementKind::Link:
            line += ": " + e.text;
            if (!e.detail.empty()) line += " -> " + e.detail;
            break;
        case ElementKind::Alert:
            line += ": " + e.text;
            // The slash stands only between two non-empty parts, so an alert with no text and the
            // detail "Failed" reads "alert: Failed".
            if (!e.detail.empty()) line += (e.text.empty() ? "" : " / ") + e.detail;
            break;
        case ElementKind::Overlay:
            line += ": " + e.text;
            if (!e.detail.empty()) line += " / " + e.detail;
            break;
        case ElementKind::Tab:
            line += ": " + e.text;
            // The badge is reported as a state, not as part of the name: a detail of "3" ends the
            // line with "(badge 3)".
            if (!e.detail.empty()) states.push_back("badge " + e.detail);
            break;
        case ElementKind::AlertButton:
            line += ": " + e.text;
            if (!e.detail.empty()) states.push_back(e.detail);
            break;
        case ElementKind::WebPage:
            line += ": " + e.text + " <" + e.detail + ">";
            break;
        case ElementKind::View:
            // A plain view gets no colon and no text, so its line is just "view", its tag and its
            // states.
            if (!e.gestures.empty()) states.push_back(e.gestures);
            break;
        default:
            line += ": " + shown;
            break;
    }
    // Rows and items leave their tag out of the line; the index path is what tells them apart.
    if (e.tag && e.kind != ElementKind::Row && e.kind != ElementKind::Item)
        line += " #" + std::to_string(*e.tag);
    if (e.kind == ElementKind::Switch || e.kind == ElementKind::Badge) {
        // The state is the text already.
    } else if (e.selected) {
        states.push_back("selected");
    }
    // This applies to every kind and comes last. A selected, disabled button with tag 10 ends in
    // "#10 (selected, disabled)".
    if (!e.enabled) states.push_back("disabled");
    if (!states.empty()) {
        line += " (";
        for (size_t i = 0; i < states.size(); ++i) line += (i ? ", " : "") + states[i];
        line += ")";
    }
    return line;
}

namespace {

// Lowers only the ASCII letters A to Z, without regard to the locale, so "TEL:10086" is recognised
// as "tel". A URL without a colon gives an empty scheme and ends up in the "opened" branch of
// formatOutside.
std::string schemeOf(const std::string& url) {
    const size_t colon = url.find(':');
    if (colon == std::string::npos) return "";
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return scheme;
}

// "sms:10086&body=..." and "sms://10086" name their number after the scheme.
std::string afterScheme(const std::string& url) {
    std::string rest = url.substr(url.find(':') + 1);
    while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
    return rest;
}

}  // namespace

// Order holds only within each source. A message draft made before a URL was opened is still
// listed after it, because all URLs are written first.
std::string formatOutside() {
    std::string out;
    const auto& app = ui::Application::shared();
    for (const auto& url : app.openedURLs()) {
        const std::string scheme = schemeOf(url);
        if (scheme == "tel" || scheme == "telprompt") {
            out += "dialled: " + afterScheme(url) + "\n";
        } else if (scheme == "sms") {
            out += "text message to: " + afterScheme(url) + "\n";
        } else if (scheme == "itms-apps" || scheme == "itms") {
            // Store links and unknown schemes keep the whole URL, since the scheme is part of what
            // the reader needs to see.
            out += "store page: " + url + "\n";
        } else if (scheme == "mailto") {
            out += "mail to: " + afterScheme(url) + "\n";
        } else {
            out += "opened: " + url + "\n";
        }
    }
    for (const auto& draft : ui::MessageComposeViewController::history()) {
        std::string to;
        // Recipients "A" and "B" become "A, B"; a draft without recipients leaves the part before
        // the slash blank.
        for (const auto& r : draft.recipients) to += (to.empty() ? "" : ", ") + r;
        out += "sms draft: " + to + " / " + draft.body + "\n";
    }
    for (const auto& item : ui::StoreProductViewController::loadedItems())
        out += "store page: item " + item + "\n";
    // What was copied, last (one text at a time, like the platform's general pasteboard).
    if (const auto& copied = ui::Pasteboard::generalPasteboard().string())
        out += "pasteboard: " + text::replaceAll(*copied, "\n", "\\n") + "\n";
    return out;
}

// An empty snapshot answers a fixed line, so the display is never an empty text.
std::string formatScreen(const ui::ScreenSnapshot& snapshot) {
    if (snapshot.elements.empty()) return "(nothing on screen)\n";
    std::string out;
    for (size_t i = 0; i < snapshot.elements.size(); ++i) {
        // The marker goes before the element at modalStart: with a value of 3, three lines stand
        // above it.
        if (snapshot.hasModal() && i == snapshot.modalStart) out += "--- on top ---\n";
        out += formatElement(snapshot.elements[i]) + "\n";
    }
    return out;
}

}  // namespace platform::console
