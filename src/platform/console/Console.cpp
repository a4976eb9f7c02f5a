/*
 * Drives the client's screen from text commands and answers in text. A line is first parsed into a
 * Command, which touches nothing on screen, and then executed through the screen inspector, the
 * capture and picker classes or the web page on top; scripts and interactive sessions both feed
 * lines into that same path. Actions that succeed are followed by a bounded turn of the main run
 * loop, so the next command meets a settled screen. Added commands and the QR text filter are
 * shared by all consoles of the process, and a word has to be added before a line using it is
 * parsed.
 */
#include "platform/console/Console.h"

#include <cmath>
#include <filesystem>
#include <istream>
#include <map>
#include <ostream>
#include <sstream>

#include "platform/console/CommandReader.h"
#include "platform/console/ScreenText.h"
#include "platform/console/WebPageText.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileAccess.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/CaptureSession.h"
#include "platform/media/ImagePicker.h"
#include "platform/media/QrCodeImage.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Application.h"
#include "platform/ui/Detail.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableView.h"
#include "platform/web/WebPage.h"
#include "platform/web/WebView.h"

namespace platform::console {

namespace {

// The longest a command waits for transitions to finish. One that never ends delays the answer by
// two seconds instead of hanging the session.
constexpr auto kSettleLimit = std::chrono::seconds(2);
// How long one pass of the interactive loop may run before the input is looked at again; a typed
// command waits about this long at most while the client is idle.
constexpr auto kLoopSlice = std::chrono::milliseconds(20);

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string trim(const std::string& s) {
    size_t b = 0;
    size_t e = s.size();
    while (b < e && isSpace(s[b])) ++b;
    while (e > b && isSpace(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// The text argument: trimmed, one pair of surrounding double quotes removed.
std::string textArgument(const std::string& s) {
    std::string t = trim(s);
    // Trimming comes before the quotes are removed, so blanks inside them survive: "  a " in
    // quotes keeps its blanks. The size check keeps a single quote character from counting as both
    // ends of a pair.
    if (t.size() >= 2 && t.front() == '"' && t.back() == '"') return t.substr(1, t.size() - 2);
    return t;
}

// A whole decimal integer, nothing else.
std::optional<long> wholeNumber(const std::string& s) {
    // Eighteen characters at most keep the value below the limit of a 64-bit long, so the
    // multiplication below cannot overflow there. A longer text is refused even when it is all
    // leading zeros.
    if (s.empty() || s.size() > 18) return std::nullopt;
    size_t i = s[0] == '-' ? 1 : 0;
    // A lone "-" has no digits and is no number.
    if (i == s.size()) return std::nullopt;
    long value = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        value = value * 10 + (s[i] - '0');
    }
    return s[0] == '-' ? -value : value;
}

std::optional<double> secondsArgument(const std::string& s) {
    if (s.empty()) return std::nullopt;
    size_t used = 0;
    double value = 0;
    try {
        value = std::stod(s, &used);
    } catch (...) {
        return std::nullopt;
    }
    // std::stod stops at the first character it cannot use, so comparing the used length refuses
    // "1.5s" (3 of 4 used). It also reads "inf" and "nan", which the finite check turns away.
    if (used != s.size() || !std::isfinite(value) || value < 0) return std::nullopt;
    return value;
}

Duration toDuration(double seconds) {
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds));
}

std::string secondsText(double seconds) {
    std::ostringstream out;
    out << seconds;
    return out.str();
}

// "S.R": section and row, both whole numbers from 0.
std::optional<ui::IndexPath> rowArgument(const std::string& s) {
    const size_t dot = s.find('.');
    if (dot == std::string::npos) return std::nullopt;
    // The split is at the first dot: "0.40" is section 0, row 40, not a fraction, and "1.2.3"
    // fails because "2.3" is not a whole number.
    const auto section = wholeNumber(s.substr(0, dot));
    const auto row = wholeNumber(s.substr(dot + 1));
    if (!section || !row || *section < 0 || *row < 0) return std::nullopt;
    return ui::IndexPath{*section, *row};
}

// A whole-number tag after "#".
std::optional<long> tagArgument(const std::string& s) {
    if (s.size() < 2 || s[0] != '#') return std::nullopt;
    return wholeNumber(s.substr(1));
}

// Pictures given to "image" are read whole; a photo is far below this.
constexpr std::uintmax_t kMaxImageFileBytes = 32u * 1024 * 1024;

struct AddedEntry {
    std::string usage;
    Console::AddedCommand run;
};

// The map lives inside the function so that it is built on first use; a command may then be added
// during static initialisation, whatever the order of the source files. Being sorted by word, it
// also fixes the order of the added lines in the help.
std::map<std::string, AddedEntry>& addedCommands() {
    static std::map<std::string, AddedEntry> commands;
    return commands;
}

Console::QrTextFilter& qrTextFilter() {
    static Console::QrTextFilter filter;
    return filter;
}

// The first output's rectangle of interest: the part of a frame the camera reads codes in.
media::NormalizedRect scanWindowOf(const media::CaptureSession& session) {
    const auto outputs = session.outputs();
    return outputs.empty() ? media::NormalizedRect{} : outputs.front()->rectOfInterest();
}

// For messages: a relative name tells little without the working directory. When the path cannot
// be made absolute, the name is shown as given.
std::string withFullPath(const std::string& file) {
    std::error_code ec;
    const auto full = std::filesystem::absolute(file, ec);
    return ec ? file : full.string();
}

}  // namespace

// Splits off the first word at a blank or tab, then matches it against the known words in turn;
// the rest of the line is the argument, trimmed. A blank or comment line is a success of kind
// None, so callers can execute it without a special case. The error text is written on failure
// alone and may be left out by passing nullptr.
std::optional<Command> Command::parse(const std::string& rawLine, std::string* error) {
    const std::string line = trim(rawLine);
    Command c;
    if (line.empty() || line[0] == '#') return c;
    const size_t space = line.find_first_of(" \t");
    const std::string word = line.substr(0, space);
    const std::string rest = space == std::string::npos ? std::string() : trim(line.substr(space));

    auto bad = [error](std::string message) -> std::optional<Command> {
        if (error) *error = std::move(message);
        return std::nullopt;
    };
    auto noArguments = [&](Kind kind) -> std::optional<Command> {
        if (!rest.empty()) return bad(word + " takes no argument");
        c.kind = kind;
        return c;
    };

    if (word == "show") return noArguments(Kind::Show);
    if (word == "back") return noArguments(Kind::Back);
    if (word == "quit") return noArguments(Kind::Quit);
    if (word == "help") return noArguments(Kind::Help);
    if (word == "release") return noArguments(Kind::Release);
    if (word == "pull") return noArguments(Kind::Pull);
    if (word == "slide") {
        if (rest != "out" && rest != "in") return bad("usage: slide out|in");
        c.kind = Kind::Slide;
        c.text = rest;
        return c;
    }
    // tap, hold and longpress take a text or a tag; longpress also a row.
    if (word == "tap" || word == "hold" || word == "longpress") {
        const std::string usage = "usage: " + word + " TEXT | " + word + " #TAG" +
                                  (word == "longpress" ? " | longpress row S.R" : "");
        if (rest.empty()) return bad(usage);
        // The "row " form is tested before the plain text. A control whose text really starts with
        // "row " is reached by quoting it, since the argument then begins with a quote character;
        // the same holds for a text that starts with "#".
        if (word == "longpress" && rest.rfind("row ", 0) == 0) {
            const auto ip = rowArgument(trim(rest.substr(4)));
            if (!ip) return bad("usage: longpress row SECTION.ROW (longpress row 0.2)");
            c.kind = Kind::LongPressRow;
            c.indexPath = *ip;
            return c;
        }
        if (rest[0] == '#') {
            const auto tag = tagArgument(rest);
            if (!tag) return bad("a tag is a whole number: " + word + " #12");
            c.kind = word == "tap"    ? Kind::TapTag
                     : word == "hold" ? Kind::HoldTag
                                      : Kind::LongPressTag;
            c.tag = *tag;
            return c;
        }
        c.kind = word == "tap" ? Kind::Tap : word == "hold" ? Kind::Hold : Kind::LongPress;
        c.text = textArgument(rest);
        // An empty text would match every empty field.
        if (c.text.empty()) return bad(usage);
        return c;
    }
    if (word == "row") {
        const auto ip = rowArgument(rest);
        if (!ip) return bad("usage: row SECTION.ROW (row 0.2)");
        c.kind = Kind::Row;
        c.indexPath = *ip;
        return c;
    }
    if (word == "swipe") {
        const auto ip =
            rest.rfind("row ", 0) == 0 ? rowArgument(trim(rest.substr(4))) : std::nullopt;
        if (!ip) return bad("usage: swipe row SECTION.ROW (swipe row 0.2)");
        c.kind = Kind::SwipeRow;
        c.indexPath = *ip;
        return c;
    }
    if (word == "pick") {
        std::string value = rest;
        // The tag is optional, so a leading "#" decides: "#12 3" gives tag 12 and value "3", "3"
        // alone gives no tag, and "#12" without a value is refused. A value that itself starts
        // with "#" needs quotes.
        if (!value.empty() && value[0] == '#') {
            const size_t gap = value.find_first_of(" \t");
            const auto tag = tagArgument(value.substr(0, gap));
            if (!tag || gap == std::string::npos) return bad("usage: pick #TAG VALUE");
            c.pickTag = *tag;
            value = trim(value.substr(gap));
        }
        c.text = textArgument(value);
        if (c.text.empty())
            return bad(
                "usage: pick [#TAG] N | yyyy-MM-dd[ HH:mm] | VALUE (a segment from 0, a "
                "date, a slider's value)");
        c.kind = Kind::Pick;
        return c;
    }
    if (word == "image") {
        // "qr" counts as the keyword when the argument ends there or a blank follows, so a file
        // such as "qrcode.png" is still taken as a picture. A bare "qr" leaves an empty text and
        // gets the usage line.
        if (rest == "qr" || rest.rfind("qr ", 0) == 0 || rest.rfind("qr\t", 0) == 0) {
            c.text = textArgument(rest.substr(2));
            if (c.text.empty()) return bad("usage: image qr TEXT");
            c.kind = Kind::ImageQr;
            return c;
        }
        c.text = textArgument(rest);
        if (c.text.empty()) return bad("usage: image FILE");
        c.kind = Kind::Image;
        return c;
    }
    if (word == "network") {
        if (rest != "wifi" && rest != "cellular" && rest != "none")
            return bad("usage: network wifi|cellular|none");
        c.kind = Kind::Network;
        c.text = rest;
        return c;
    }
    if (word == "open") {
        // The scene name ends at the first blank; everything after it is the address, which stays
        // empty when there is none.
        const size_t gap = rest.find_first_of(" \t");
        c.text = textArgument(rest.substr(0, gap));
        if (c.text.empty()) return bad("usage: open SCENE [ADDRESS]");
        if (gap != std::string::npos) c.address = textArgument(rest.substr(gap));
        c.kind = Kind::Open;
        return c;
    }
    if (word == "scroll") {
        c.kind = Kind::Scroll;
        // The direction is stored in lower case, the spelling execute() compares with. For a row
        // the text stays empty, and that emptiness is how execute() tells the two forms apart.
        if (rest == "DOWN" || rest == "down" || rest == "UP" || rest == "up") {
            c.text = rest == "DOWN" || rest == "down" ? "down" : "up";
            return c;
        }
        const auto ip = rowArgument(rest);
        if (!ip) return bad("usage: scroll DOWN|UP|S.R (scroll 0.40)");
        c.indexPath = *ip;
        return c;
    }
    // The place of this lookup matters. An added word equal to one tested above is never reached,
    // while one equal to a word tested below, such as "wait", takes the place of the built-in
    // command.
    if (auto added = addedCommands().find(word); added != addedCommands().end()) {
        c.kind = Kind::Added;
        c.name = word;
        c.text = rest;
        return c;
    }
    if (word == "fill") {
        const size_t gap = rest.find_first_of(" \t");
        const auto number = wholeNumber(rest.substr(0, gap));
        // The upper bound also keeps the conversion to int below exact. The text may be missing:
        // "fill 2" passes an empty text to input 2.
        if (!number || *number < 1 || *number > 10000)
            return bad("usage: fill N TEXT (N counts the inputs from 1)");
        c.kind = Kind::Fill;
        c.input = static_cast<int>(*number);
        c.text = gap == std::string::npos ? std::string() : textArgument(rest.substr(gap));
        return c;
    }
    if (word == "wait") {
        const auto seconds = secondsArgument(rest);
        if (!seconds) return bad("usage: wait SECONDS");
        c.kind = Kind::Wait;
        c.seconds = *seconds;
        return c;
    }
    if (word == "expect") {
        if (rest.empty()) return bad("usage: expect TEXT");
        c.kind = Kind::Expect;
        c.text = textArgument(rest);
        return c;
    }
    if (word == "wait-for") {
        // The seconds are what follows the last blank, so the text may hold blanks without quotes:
        // "wait-for Message sent 2.5" waits up to 2.5 seconds for "Message sent".
        const size_t gap = rest.find_last_of(" \t");
        const auto seconds =
            gap == std::string::npos ? std::nullopt : secondsArgument(rest.substr(gap + 1));
        const std::string text = gap == std::string::npos ? "" : textArgument(rest.substr(0, gap));
        if (!seconds || text.empty()) return bad("usage: wait-for TEXT SECONDS");
        c.kind = Kind::WaitFor;
        c.text = text;
        c.seconds = *seconds;
        return c;
    }
    if (word == "js") {
        if (rest.empty()) return bad("usage: js SCRIPT");
        c.kind = Kind::Js;
        c.text = rest;  // as written: quotes belong to the script
        return c;
    }
    return bad("unknown command \"" + word + "\" (help lists the commands)");
}

// The window goes both to the inspector and to window_, which runPageScript() uses to find the web
// view. With a null window_, that method asks for the key window at each call, so it follows a
// change of key window.
Console::Console(std::shared_ptr<ui::Window> window) : inspector_(window), window_(window) {
    registerWebPageDescriber();
}

// Adding a word a second time replaces its earlier usage line and function.
void Console::addCommand(const std::string& word, const std::string& usage, AddedCommand run) {
    addedCommands()[word] = AddedEntry{usage, std::move(run)};
}

void Console::clearAddedCommands() {
    addedCommands().clear();
}

std::string Console::helpText() {
    std::string text =
        "show                    the screen as text, then what the client opened outside\n"
        "tap TEXT                tap the button, bar button, tab, row or alert button TEXT\n"
        "tap #TAG                tap the view tagged TAG\n"
        "row S.R                 select row R of section S of the table on top\n"
        "fill N TEXT             type TEXT into input N (as numbered by show)\n"
        "back                    go back one screen\n"
        "hold TEXT | hold #TAG   press and keep holding (a record button)\n"
        "slide out|in            slide the held finger off the control or back onto it\n"
        "release                 let go of what is held (outside it after slide out)\n"
        "longpress TEXT | #TAG   long press (an edit menu); longpress row S.R for a row\n"
        "swipe row S.R           swipe the row and tap its delete button\n"
        "pull                    pull the table on top to refresh it\n"
        "pick [#TAG] VALUE       a segment number (from 0), a date (yyyy-MM-dd[ HH:mm], or\n"
        "                        +N HH:mm for N days after today) or a slider's value\n"
        "image FILE              the camera's next frame, or the picture the picker takes\n"
        "image qr TEXT           the camera's next frame holds a QR code of TEXT in its window\n"
        "network wifi|cellular|none   change the network\n"
        "open SCENE [ADDRESS]    push the storyboard scene SCENE (a web page's at ADDRESS)\n"
        "scroll DOWN|UP|S.R      scroll the table on top a screen down or up, or to row S.R\n"
        "wait SECONDS            let the client run that long\n"
        "expect TEXT             fail unless TEXT is on the screen\n"
        "wait-for TEXT SECONDS   wait until TEXT is on the screen, fail after SECONDS\n"
        "js SCRIPT               run SCRIPT in the web page on top, print its result\n";
    for (const auto& [word, entry] : addedCommands()) text += entry.usage + "\n";
    text += "quit                    end the client\n";
    return text;
}

std::string Console::show() const {
    const std::string outside = formatOutside();
    return formatScreen(inspector_.snapshot()) +
           (outside.empty() ? "" : "--- outside ---\n" + outside);
}

// Takes a fresh snapshot at each call, which is what lets "wait-for" poll it. The search is an
// exact, case-sensitive substring search within one piece at a time, so a text that runs across
// two elements or two parts of a row is not found. What the client opened outside counts as
// showing too.
bool Console::isShowing(const std::string& text) const {
    const ui::ScreenSnapshot snap = inspector_.snapshot();
    auto has = [&](const std::string& s) { return s.find(text) != std::string::npos; };
    if (has(formatOutside())) return true;
    for (const auto& e : snap.elements) {
        if (has(e.text) || has(e.detail)) return true;
        for (const auto& part : e.parts) {
            if (has(part)) return true;
        }
    }
    return false;
}

bool Console::behindModal(const std::function<bool(const ui::ScreenElement&)>& matches) const {
    const ui::ScreenSnapshot snap = inspector_.snapshot();
    if (!snap.hasModal()) return false;
    // Elements from modalStart to the end belong to what is on top: with modalStart 5 and 8
    // elements, 5, 6 and 7 are tested. The ones before are not looked at, so the answer is also
    // true for a target that is nowhere on the screen.
    for (size_t i = snap.modalStart; i < snap.elements.size(); ++i) {
        if (matches(snap.elements[i])) return false;
    }
    return true;
}

// Turns the main run loop until no transition is pending or the limit is reached. Reaching the
// limit is not reported; the command that called still answers as it would have.
void Console::settle() {
    RunLoop::main().runUntil([] { return !ui::detail::hasPendingTransitions(); }, kSettleLimit);
}

CommandResult Console::execute(const std::string& line) {
    std::string error;
    const auto command = Command::parse(line, &error);
    if (!command) return {false, error, false};
    return execute(*command);
}

CommandResult Console::execute(const Command& c) {
    using Kind = Command::Kind;
    // Turns an inspector's answer into a command result. A refused action returns at once without
    // turning the loop; a successful one settles first, so that its answer is given after the
    // transitions it started.
    auto acted = [this](const ui::ActionResult& r) -> CommandResult {
        if (!r) return {false, r.message, false};
        settle();
        return {true, r.message.empty() ? "" : r.message + "\n", false};
    };
    switch (c.kind) {
        case Kind::None:
            return {};
        case Kind::Show:
            return {true, show(), false};
        case Kind::Help:
            return {true, helpText(), false};
        case Kind::Quit:
            return {true, "", true};
        case Kind::Tap:
            return acted(inspector_.tap(c.text));
        case Kind::TapTag:
            // Checked before the inspector is asked, so that a view covered by something modal is
            // not acted on by its tag. Filling an input by number does the same, because a number
            // or tag by itself does not say which layer the target is on.
            if (behindModal([&c](const ui::ScreenElement& e) { return e.tag == c.tag; }))
                return {false, "the view tagged " + std::to_string(c.tag) + " is behind an alert",
                        false};
            return acted(inspector_.tapTag(c.tag));
        case Kind::Row:
            return acted(inspector_.selectRow(c.indexPath));
        case Kind::Fill:
            if (behindModal([&c](const ui::ScreenElement& e) {
                    return e.kind == ui::ElementKind::TextInput && e.inputNumber == c.input;
                }))
                return {false, "text input " + std::to_string(c.input) + " is behind an alert",
                        false};
            return acted(inspector_.fillInput(c.input, c.text));
        case Kind::Back:
            return acted(inspector_.goBack());
        case Kind::Hold:
            return acted(inspector_.hold(c.text));
        case Kind::HoldTag:
            return acted(inspector_.holdTag(c.tag));
        case Kind::Release:
            return acted(inspector_.release());
        case Kind::Slide:
            return acted(inspector_.slide(c.text == "out"));
        case Kind::LongPress:
            return acted(inspector_.longPress(c.text));
        case Kind::LongPressTag:
            return acted(inspector_.longPressTag(c.tag));
        case Kind::LongPressRow:
            return acted(inspector_.longPressRow(c.indexPath));
        case Kind::SwipeRow:
            return acted(inspector_.swipeDelete(c.indexPath));
        case Kind::Pull:
            return acted(inspector_.pullToRefresh());
        case Kind::Pick:
            return acted(inspector_.pick(c.text, c.pickTag));
        case Kind::Open:
            return acted(inspector_.openScene(c.text, c.address));
        case Kind::Scroll: {
            if (c.text.empty()) return acted(inspector_.scrollToRow(c.indexPath));
            // One screen of scrolling is the height of the table. When the snapshot lists several,
            // the last one still alive gives the height; a table that has gone since is skipped.
            // Down is a positive distance, up a negative one.
            const auto table = inspector_.snapshot().tables;
            double height = 0;
            for (const auto& weak : table) {
                if (auto t = weak.lock()) height = t->bounds().height();
            }
            if (height <= 0) return {false, "no table is showing", false};
            return acted(inspector_.scroll(c.text == "down" ? height : -height));
        }
        case Kind::Image:
            return takeImage(c.text);
        case Kind::ImageQr:
            return showQrCode(c.text);
        case Kind::Network: {
            using net::NetworkStatus;
            const NetworkStatus status = c.text == "wifi"       ? NetworkStatus::ReachableViaWiFi
                                         : c.text == "cellular" ? NetworkStatus::ReachableViaWWAN
                                                                : NetworkStatus::NotReachable;
            net::Reachability::setNetworkStatus(status);
            // The change notifications come on the loop; let them arrive before answering.
            RunLoop::main().runFor(std::chrono::milliseconds(1));
            settle();
            return {};
        }
        case Kind::Added: {
            // Looked up again although parse() found it: a Command can be filled in by hand, or
            // the added commands cleared between parsing and running.
            auto added = addedCommands().find(c.name);
            if (added == addedCommands().end()) return {false, "unknown command", false};
            // The added command's result is passed on whole, so it can also end the session by
            // setting quit.
            CommandResult r = added->second.run(c.text);
            if (r.ok) settle();
            return r;
        }
        case Kind::Wait:
            RunLoop::main().runFor(toDuration(c.seconds));
            return {};
        case Kind::Expect:
            if (isShowing(c.text)) return {};
            return {false, "\"" + c.text + "\" is not on the screen", false};
        case Kind::Js:
            return runPageScript(c.text);
        case Kind::WaitFor: {
            const std::string text = c.text;
            // The condition is checked as the loop turns, so the command answers once the text
            // appears instead of using up its whole time.
            if (RunLoop::main().runUntil([this, &text] { return isShowing(text); },
                                         toDuration(c.seconds)))
                return {};
            return {false,
                    "\"" + text + "\" did not come on the screen within " + secondsText(c.seconds) +
                        " s",
                    false};
        }
    }
    return {false, "unknown command", false};
}

CommandResult Console::runPageScript(const std::string& script) {
    const auto webView = topWebView(window_ ? window_ : ui::Application::shared().keyWindow());
    if (!webView || !webView->page()) return {false, "no web page is on the screen", false};
    const auto page = webView->page();
    const web::ScriptResult result = page->evaluate(script);
    // Done before the error is looked at: a script may have started a transition before it failed.
    settle();
    if (result.error) {
        // A page stopped for its time has a record of it; the script goes on with the client.
        const bool stopped = result.error->kind == web::ScriptError::Kind::Timeout;
        // The result is still a failure; the last value tells runScript() to go on with the next
        // line. The script as a whole then ends with 1, even if everything after it succeeds.
        return {false, "script error: " + result.error->message, false, stopped};
    }
    return {true, result.text + "\n", false};
}

// Hands the frame to the camera session and reports how many codes came of it. A frame without a
// code is still a success with a count of 0, so a script that needs a code must check the screen
// afterwards.
CommandResult Console::showFrame(media::CaptureSession& session, const media::ImagePtr& frame) {
    const size_t codes = session.injectFrame(frame);
    // The reports come on the loop; let them arrive before answering.
    RunLoop::main().runFor(std::chrono::milliseconds(1));
    settle();
    return {true,
            "the camera saw the picture: " + std::to_string(codes) +
                (codes == 1 ? " code reported\n" : " codes reported\n"),
            false};
}

CommandResult Console::showQrCode(const std::string& rawText) {
    const auto session = media::CaptureSession::current();
    if (!session) return {false, "no camera is running", false};
    // The filter is applied here, when the code is made, so the parsed command still holds the
    // text as typed.
    const std::string text = qrTextFilter() ? qrTextFilter()(rawText) : rawText;
    // The code goes in the middle of the scan window.
    const media::NormalizedRect window = scanWindowOf(*session);
    const ui::Rect screen = ui::Screen::mainScreen().bounds();
    std::string error;
    // The frame has the size of the screen, cut to whole numbers, and the window places the code
    // within it.
    const auto frame = media::qrCodeFrame(text, static_cast<int>(screen.width()),
                                          static_cast<int>(screen.height()), window, &error);
    if (!frame) return {false, error, false};
    return showFrame(*session, frame);
}

void Console::setQrTextFilter(QrTextFilter filter) {
    qrTextFilter() = std::move(filter);
}

// Checks the file first, then offers the picture to the first taker: a running camera, else an
// unfinished picker, else the slot for the next pick. With a camera running, an open picker gets
// nothing. A file that fails a check reaches none of them.
CommandResult Console::takeImage(const std::string& file) {
    const std::string full = withFullPath(file);
    std::error_code ec;
    if (std::filesystem::is_directory(file, ec)) return {false, full + " is a folder", false};
    // The size is asked for before the file is loaded, so a huge file is refused without reading
    // it into memory. A file of exactly the limit still passes.
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) return {false, "cannot read the picture " + full + ": " + whyUnreadable(file), false};
    if (size > kMaxImageFileBytes) return {false, "the picture " + full + " is too large", false};
    auto image = media::Image::fromFile(file);
    if (!image) return {false, full + " is not a picture that can be read", false};
    if (auto session = media::CaptureSession::current()) {
        // A camera with a scan window sees the picture held up inside it.
        const auto window = scanWindowOf(*session);
        // True when the window leaves out some part of the frame. A window at 0.2, 0.2 of size 0.6
        // by 0.6 gets the picture placed inside it; one at 0, 0 of size 1 by 1 gets the picture
        // unchanged.
        if (window.x > 0 || window.y > 0 || window.width < 1 || window.height < 1) {
            const ui::Rect screen = ui::Screen::mainScreen().bounds();
            image = media::frameHolding(*image, static_cast<int>(screen.width()),
                                        static_cast<int>(screen.height()), window);
            if (!image) return {false, "the picture " + full + " is too large", false};
        }
        return showFrame(*session, image);
    }
    if (auto picker = media::ImagePickerController::current(); picker && !picker->isFinished()) {
        // A finished picker is passed over by the test above; an open one may still refuse, and
        // that is a failure, not a reason to keep the picture for later.
        if (!picker->pick(image)) return {false, "the picker did not take the picture", false};
        settle();
        return {true, "the picker took the picture\n", false};
    }
    media::ImagePickerController::setNextPickedImage(image);
    return {true, "no camera or picker is open: the next picture taken is this one\n", false};
}

int Console::runScript(std::istream& in, const std::string& name, std::ostream& out,
                       std::ostream& err) {
    std::string line;
    bool failed = false;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string shown = trim(line);
        if (shown.empty() || shown[0] == '#') continue;
        out << "> " << shown << "\n";
        const CommandResult r = execute(line);
        if (!r.ok) {
            // The echoed command is flushed before the error is written, so the two keep their
            // order when both streams go to the same place.
            out.flush();
            err << name << ":" << number << ": " << shown << ": " << r.output << std::endl;
            // A failure normally ends the script here. A page script stopped for its time sets
            // scriptGoesOn, and the failure is remembered for the final answer instead.
            if (!r.scriptGoesOn) return 1;
            failed = true;
            continue;
        }
        out << r.output;
        out.flush();
        if (r.quit) return failed ? 1 : 0;
    }
    return failed ? 1 : 0;
}

int Console::runInteractive(CommandReader& reader, std::ostream& out, std::ostream& err,
                            bool prompt) {
    if (prompt) out << "> " << std::flush;
    int number = 0;
    bool failed = false;
    for (;;) {
        // Client work and input take turns on this one thread: the loop runs for a slice, then the
        // reader is asked with no waiting time, so missing input never holds up the client.
        RunLoop::main().runMode(kDefaultRunLoopMode, Clock::currentTime() + kLoopSlice);
        for (const auto& line : reader.readLines(std::chrono::milliseconds(0))) {
            ++number;
            const std::string shown = trim(line);
            // Piped commands are echoed, as a script's are, so the output reads on its own.
            if (!prompt && !shown.empty() && shown[0] != '#') out << "> " << shown << "\n";
            const CommandResult r = execute(line);
            if (!r.ok) {
                failed = true;
                out.flush();
                err << number << ": " << r.output << std::endl;
            } else {
                out << r.output;
            }
            // Quitting drops any further lines that arrived in the same batch, and an earlier
            // failure still makes the answer 1.
            if (r.quit) {
                out.flush();
                return failed ? 1 : 0;
            }
            if (prompt) out << "> ";
            out.flush();
        }
        // Tested after the batch has been run, because the call that meets the end of the input
        // may also hand out the last lines. Testing it earlier would lose them.
        if (reader.atEnd()) return failed ? 1 : 0;
    }
}

}  // namespace platform::console
