#include "platform/console/Console.h"

#include <cmath>
#include <istream>
#include <ostream>
#include <sstream>

#include "platform/console/CommandReader.h"
#include "platform/console/ScreenText.h"
#include "platform/console/WebPageText.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Detail.h"
#include "platform/web/WebPage.h"
#include "platform/web/WebView.h"

namespace platform::console {

namespace {

constexpr auto kSettleLimit = std::chrono::seconds(2);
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
    if (t.size() >= 2 && t.front() == '"' && t.back() == '"') return t.substr(1, t.size() - 2);
    return t;
}

// A whole decimal integer, nothing else.
std::optional<long> wholeNumber(const std::string& s) {
    if (s.empty() || s.size() > 18) return std::nullopt;
    size_t i = s[0] == '-' ? 1 : 0;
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

}  // namespace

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
    if (word == "tap") {
        if (rest.empty()) return bad("usage: tap TEXT | tap #TAG");
        if (rest[0] == '#') {
            const auto tag = wholeNumber(rest.substr(1));
            if (!tag) return bad("a tag is a whole number: tap #12");
            c.kind = Kind::TapTag;
            c.tag = *tag;
            return c;
        }
        c.kind = Kind::Tap;
        c.text = textArgument(rest);
        return c;
    }
    if (word == "row") {
        const size_t dot = rest.find('.');
        const auto section = wholeNumber(rest.substr(0, dot));
        const auto row =
            dot == std::string::npos ? std::nullopt : wholeNumber(rest.substr(dot + 1));
        if (!section || !row || *section < 0 || *row < 0)
            return bad("usage: row SECTION.ROW (row 0.2)");
        c.kind = Kind::Row;
        c.indexPath = ui::IndexPath{*section, *row};
        return c;
    }
    if (word == "fill") {
        const size_t gap = rest.find_first_of(" \t");
        const auto number = wholeNumber(rest.substr(0, gap));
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

Console::Console(std::shared_ptr<ui::Window> window) : inspector_(window), window_(window) {
    registerWebPageDescriber();
}

std::string Console::helpText() {
    return "show                    the screen as text\n"
           "tap TEXT                tap the button, bar button, tab, row or alert button TEXT\n"
           "tap #TAG                tap the view tagged TAG\n"
           "row S.R                 select row R of section S of the table on top\n"
           "fill N TEXT             type TEXT into input N (as numbered by show)\n"
           "back                    go back one screen\n"
           "wait SECONDS            let the client run that long\n"
           "expect TEXT             fail unless TEXT is on the screen\n"
           "wait-for TEXT SECONDS   wait until TEXT is on the screen, fail after SECONDS\n"
           "js SCRIPT               run SCRIPT in the web page on top, print its result\n"
           "quit                    end the client\n";
}

std::string Console::show() const {
    return formatScreen(inspector_.snapshot());
}

bool Console::isShowing(const std::string& text) const {
    const ui::ScreenSnapshot snap = inspector_.snapshot();
    auto has = [&](const std::string& s) { return s.find(text) != std::string::npos; };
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
    for (size_t i = snap.modalStart; i < snap.elements.size(); ++i) {
        if (matches(snap.elements[i])) return false;
    }
    return true;
}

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
    auto acted = [this](const ui::ActionResult& r) -> CommandResult {
        if (!r) return {false, r.message, false};
        settle();
        return {};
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
    settle();
    if (result.error) return {false, "script error: " + result.error->message, false};
    return {true, result.text + "\n", false};
}

int Console::runScript(std::istream& in, const std::string& name, std::ostream& out,
                       std::ostream& err) {
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string shown = trim(line);
        if (shown.empty() || shown[0] == '#') continue;
        out << "> " << shown << "\n";
        const CommandResult r = execute(line);
        if (!r.ok) {
            out.flush();
            err << name << ":" << number << ": " << shown << ": " << r.output << std::endl;
            return 1;
        }
        out << r.output;
        out.flush();
        if (r.quit) return 0;
    }
    return 0;
}

int Console::runInteractive(CommandReader& reader, std::ostream& out, std::ostream& err,
                            bool prompt) {
    if (prompt) out << "> " << std::flush;
    for (;;) {
        RunLoop::main().runMode(kDefaultRunLoopMode, Clock::currentTime() + kLoopSlice);
        for (const auto& line : reader.readLines(std::chrono::milliseconds(0))) {
            const CommandResult r = execute(line);
            if (!r.ok) {
                err << r.output << std::endl;
            } else {
                out << r.output;
            }
            if (r.quit) {
                out.flush();
                return 0;
            }
            if (prompt) out << "> ";
            out.flush();
        }
        if (reader.atEnd()) return 0;
    }
}

}  // namespace platform::console
