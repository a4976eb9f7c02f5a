#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/IndexPath.h"
#include "platform/ui/ScreenInspector.h"

namespace platform::ui {
class Window;
}

namespace platform::console {

class CommandReader;

// One command line, parsed.
struct Command {
    enum class Kind {
        None,     // an empty line or a comment ("# ...")
        Show,     // show
        Tap,      // tap TEXT
        TapTag,   // tap #TAG
        Row,      // row S.R
        Fill,     // fill N TEXT
        Back,     // back
        Wait,     // wait SECONDS
        Expect,   // expect TEXT
        WaitFor,  // wait-for TEXT SECONDS
        Quit,     // quit
        Help,     // help
        Js        // js SCRIPT
    };
    Kind kind = Kind::None;
    std::string text;  // TEXT (one pair of surrounding double quotes removed)
    long tag = 0;
    ui::IndexPath indexPath;
    int input = 0;
    double seconds = 0;

    // Nothing (and the reason) for an unknown command or a malformed argument.
    static std::optional<Command> parse(const std::string& line, std::string* error = nullptr);
};

// What a command answered: the text to show (the screen, or why it failed) and whether it
// succeeded; `quit` after "quit".
struct CommandResult {
    bool ok = true;
    std::string output;
    bool quit = false;
};

// The command side of the headless UI: takes a command line, acts on the key window's screen
// (or the window given) through ScreenInspector and answers with text. Commands that act let the
// main run loop finish the transitions they start; "wait" and "wait-for" run the loop on its
// clock (real time in the process, virtual time in tests).
class Console {
  public:
    explicit Console(std::shared_ptr<ui::Window> window = nullptr);

    CommandResult execute(const std::string& line);
    CommandResult execute(const Command& command);

    // The screen as text.
    std::string show() const;
    // Whether `text` appears in something on screen: a text, one of a row's parts, an input's
    // placeholder or an alert's message.
    bool isShowing(const std::string& text) const;

    static std::string helpText();

    // Runs the commands of a script in order, echoing each ("> line") and its output to `out`.
    // Stops with 1 at the first command that fails, naming `name`, the line number and the
    // command on `err`; answers 0 after "quit" or at the end of the script.
    int runScript(std::istream& in, const std::string& name, std::ostream& out, std::ostream& err);
    // Turns the main run loop and runs each command line as it arrives from `reader`, until
    // "quit" or the end of the input (answers 0). A failed command is reported on `err` and the
    // session goes on. With `prompt`, "> " is written before each command is read.
    int runInteractive(CommandReader& reader, std::ostream& out, std::ostream& err, bool prompt);

  private:
    void settle();
    // Runs `script` in the page of the web view on top and answers its result.
    CommandResult runPageScript(const std::string& script);
    // Something that takes all touches is on top and nothing of it matches.
    bool behindModal(const std::function<bool(const ui::ScreenElement&)>& matches) const;

    ui::ScreenInspector inspector_;
    std::shared_ptr<ui::Window> window_;
};

}  // namespace platform::console
