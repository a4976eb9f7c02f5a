#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "messaging/store/MsgRow.h"
#include "platform/foundation/LifeToken.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Font.h"
#include "platform/ui/LinkLabel.h"
#include "platform/ui/TableView.h"

namespace platform::ui {
class Control;
class GestureRecognizer;
}  // namespace platform::ui

// What a message cell sends to its screen: a tap on a voice control or on a picture. The
// sender's tag (for the picture, the tag of the recogniser's view) is the row's index.
class MsgCellTarget : public virtual platform::LifeToken {
  public:
    virtual ~MsgCellTarget() = default;
    virtual void playRecorder(platform::ui::Control* sender) = 0;
    virtual void tapSmallImageView(platform::ui::GestureRecognizer* sender) = 0;
};

// The row heights of a conversation's messages measured at each screen width, remembered by
// message id and width: a row's height is asked each time it comes into view after a reload (the
// rows are read back after every load), and a measure lays its text out. A message whose kind or
// text is not the measured one is measured again.
class MsgRowHeights {
  public:
    std::optional<double> find(const MsgRow& row, double screenWidth) const;
    void keep(const MsgRow& row, double screenWidth, double height);
    size_t size() const { return heights_.size(); }

  private:
    struct Key {
        int64_t msgId;
        double width;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& key) const;
    };
    struct Entry {
        int64_t fileType;
        size_t textHash;
        double height;
    };
    std::unordered_map<Key, Entry, KeyHash> heights_;
};

// One message of the conversation screen: an optional time header, the avatar, a bubble with the
// text, the voice control with its length or the picture with its caption, and for the user's own
// messages the mark of the send state. The views are built in each layout pass, in a container
// that replaces the previous pass's. Writes nothing and sends no requests.
class MsgCell : public platform::ui::TableViewCell, public platform::ui::LinkLabelDelegate {
  public:
    static inline const std::string kReuseIdentifier = "MsgCell";
    static constexpr long kVoiceIconTag = 999999999;
    static constexpr long kBubbleTag = 999999998;
    static constexpr double kMinVoiceBubble = 60;
    static constexpr double kMaxBubble = 180;

    MsgCell(platform::ui::TableViewCellStyle style, const std::string& reuseIdentifier);

    // The row's message, held compactly; setMsgDict reads a message record into it.
    const MsgRow& row() const { return row_; }
    void setRow(MsgRow row) { row_ = std::move(row); }
    void setMsgDict(const platform::Value& msgDict) { row_ = MsgRow::fromRecord(msgDict); }
    MsgCellTarget* target() const { return target_.get(); }
    void setTarget(MsgCellTarget* target) { target_.reset(target); }
    long rowIndex() const { return rowIndex_; }
    void setRowIndex(long rowIndex) { rowIndex_ = rowIndex; }

    void layoutSubviews() override;
    // The edit menu of a long press needs a first responder; its actions go up the chain to
    // the screen.
    bool canBecomeFirstResponder() const override { return true; }
    // The container of the last layout pass (nullptr before the first).
    const std::shared_ptr<platform::ui::View>& container() const { return container_; }

    // ---- LinkLabelDelegate ----
    void didSelectLinkWithURL(platform::ui::LinkLabel* label, const std::string& url) override;
    void didSelectLinkWithPhoneNumber(platform::ui::LinkLabel* label,
                                      const std::string& number) override;

    // The line spacing of a message's text: a bubble's lines are 18 points high, while the
    // conversation screen sizes its rows for lines of 20.
    struct LineSpacing {
        double multiple;
        double maximum;
    };
    static constexpr LineSpacing kBubbleLines{16, 18};
    static constexpr LineSpacing kRowLines{18, 20};

    // The text of a bubble: 15-point system font, lines of at least 15 points, justified.
    static platform::ui::AttributedString bubbleText(const std::string& text,
                                                     const platform::ui::Color& color,
                                                     LineSpacing lines = kBubbleLines);
    // The size the text takes in a bubble on a screen `screenWidth` wide ({0, 0} when empty).
    static platform::ui::Size measure(const std::string& text, double screenWidth,
                                      LineSpacing lines = kBubbleLines);
    // The bubble's width for the file type, voice length and measured text width, clamped to
    // its range.
    static double bubbleWidth(int64_t fileType, int64_t fileTimeLong, double textWidth);
    // The time header's text: empty when the date does not read as a date.
    static std::string headerText(const std::string& createdate);
    // Whether a link may be opened (http and https only) and a number dialled (digits with an
    // optional leading "+", once blanks and "-" are left out); the number to dial, else nothing.
    static bool isOpenableLink(const std::string& url);
    static std::optional<std::string> dialableNumber(const std::string& number);
    // `calculateTextHeight:withinWidth:`: the text in the 14-point system font.
    static platform::ui::Size calculateTextHeight(const std::string& text, double withinWidth);

  private:
    std::shared_ptr<platform::ui::LinkLabel> linkLabel(const platform::ui::Rect& frame,
                                                       const platform::ui::AttributedString& text,
                                                       const platform::ui::Color& color);

    MsgRow row_;
    platform::ui::WeakRef<MsgCellTarget> target_;
    long rowIndex_ = 0;
    std::shared_ptr<platform::ui::View> container_;
};
