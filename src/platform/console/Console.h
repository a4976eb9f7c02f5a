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
namespace platform::media {
class CaptureSession;
class Image;
}  // namespace platform::media

namespace platform::console {

class CommandReader;

// One command line, parsed.
struct Command {
    enum class Kind {
        None,          // an empty line or a comment ("# ...")
        Show,          // show
        Tap,           // tap TEXT
        TapTag,        // tap #TAG
        Row,           // row S.R
        Fill,          // fill N TEXT
        Back,          // back
        Wait,          // wait SECONDS
        Expect,        // expect TEXT
        WaitFor,       // wait-for TEXT SECONDS
        Quit,          // quit
        Help,          // help
        Hold,          // hold TEXT
        HoldTag,       // hold #TAG
        Release,       // release
        Slide,         // slide out|in (text "out" or "in")
        LongPress,     // longpress TEXT
        LongPressTag,  // longpress #TAG
        LongPressRow,  // longpress row S.R
        SwipeRow,      // swipe row S.R
        Pull,          // pull
        Pick,          // pick [#TAG] N|DATE|VALUE
        Image,         // image FILE
        ImageQr,       // image qr TEXT
        Network,       // network wifi|cellular|none
        Open,          // open SCENE
        Js,            // js SCRIPT
        Added          // a command added by the application (addCommand)
    };
    Kind kind = Kind::None;
    std::string text;  // TEXT (one pair of surrounding double quotes removed)
    long tag = 0;
    ui::IndexPath indexPath;
    int input = 0;
    double seconds = 0;
    std::optional<long> pickTag;  // pick #TAG VALUE
    std::string name;             // the word of an added command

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

    // A command of the application's own (the embedded service's faults): `word` followed by its
    // arguments, which `run` gets trimmed; `usage` is its line in help.
    using AddedCommand = std::function<CommandResult(const std::string& arguments)>;
    static void addCommand(const std::string& word, const std::string& usage, AddedCommand run);
    static void clearAddedCommands();
    // What `image qr TEXT` puts in its code is TEXT as this filter gives it back (the embedded
    // service's run gives its addresses their port); nullptr: TEXT as typed.
    using QrTextFilter = std::function<std::string(const std::string&)>;
    static void setQrTextFilter(QrTextFilter filter);

    // Runs the commands of a script in order, echoing each ("> line") and its output to `out`.
    // Stops with 1 at the first command that fails, naming `name`, the line number and the
    // command on `err`; answers 0 after "quit" or at the end of the script.
    int runScript(std::istream& in, const std::string& name, std::ostream& out, std::ostream& err);
    // Turns the main run loop and runs each command line as it arrives from `reader`, until
    // "quit" or the end of the input. A failed command is reported on `err` as "LINE: error"
    // and the session goes on; the answer is 1 when any command failed, else 0. With `prompt`,
    // "> " is written before each command is read; without it (commands piped in) each command
    // is echoed as "> command" before its output.
    int runInteractive(CommandReader& reader, std::ostream& out, std::ostream& err, bool prompt);

  private:
    void settle();
    // Runs `script` in the page of the web view on top and answers its result.
    CommandResult runPageScript(const std::string& script);
    CommandResult takeImage(const std::string& file);
    // A QR code of `text` in the running camera's scan window.
    CommandResult showQrCode(const std::string& text);
    CommandResult showFrame(media::CaptureSession& session,
                            const std::shared_ptr<media::Image>& frame);
    // Something that takes all touches is on top and nothing of it matches.
    bool behindModal(const std::function<bool(const ui::ScreenElement&)>& matches) const;

    ui::ScreenInspector inspector_;
    std::shared_ptr<ui::Window> window_;
};

}  // namespace platform::console
