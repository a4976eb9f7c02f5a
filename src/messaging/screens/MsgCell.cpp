/*
 * Turns one message into the views of its cell and keeps the sizing and link rules this needs.
 * layoutSubviews reads row_, measures the text, takes the bubble's width from bubbleWidth and
 * rebuilds everything in a fresh container_. Taps on voice controls and pictures go to the screen
 * through the weak target_; taps on links and numbers come back from the label to the delegate
 * methods, which check them before opening. The row, target and index setters only store, so a
 * change shows after the next layout pass. MsgRowHeights stands apart: a height cache the cell
 * does not use.
 */
#include "messaging/screens/MsgCell.h"

#include <algorithm>
#include <cmath>

#include "core/DateUtil.h"
#include "core/GlobalSets.h"
#include "core/ImageUtil.h"
#include "core/StringUtil.h"
#include "messaging/screens/ReceivedPicture.h"
#include "platform/media/Image.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Controls.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextMetrics.h"

using namespace platform::ui;
using platform::Value;

namespace {

const std::string kPictureMark = "[图片]";

std::string withoutPictureMarks(std::string text) {
    // The search resumes at the place just erased, not after it, so marks in a row all go:
    // "[图片][图片]a" becomes "a".
    for (size_t at = text.find(kPictureMark); at != std::string::npos;
         at = text.find(kPictureMark, at)) {
        text.erase(at, kPictureMark.size());
    }
    return text;
}

}  // namespace

MsgCell::MsgCell(TableViewCellStyle style, const std::string& reuseIdentifier)
    : TableViewCell(style, reuseIdentifier) {
    setSelectionStyle(TableViewCellSelectionStyle::None);
    setAccessoryType(TableViewCellAccessoryType::None);
    setBackgroundColor(Color::clearColor());
}

AttributedString MsgCell::bubbleText(const std::string& text, const Color& color,
                                     LineSpacing lines) {
    ParagraphStyle paragraph;
    // The multiple is far above what the maximum allows, so the maximum settles the line height:
    // 18 for kBubbleLines, 20 for kRowLines.
    paragraph.lineHeightMultiple = lines.multiple;
    paragraph.maximumLineHeight = lines.maximum;
    paragraph.minimumLineHeight = 15;
    paragraph.alignment = TextAlignment::Justified;
    TextAttributes attributes;
    attributes.font = Font::systemFontOfSize(15);
    attributes.paragraph = paragraph;
    attributes.color = color;
    return AttributedString(text, attributes);
}

Size MsgCell::measure(const std::string& text, double screenWidth, LineSpacing lines) {
    if (text.empty()) return {0, 0};
    // The colour has no effect on the size, so any will do here. Lines wrap at 65% of the screen's
    // width, cut to whole points: 375 gives 243.
    return LinkLabel::sizeThatFitsAttributedString(bubbleText(text, Color::blackColor(), lines),
                                                   {std::trunc(screenWidth * 0.65), 20000}, 0);
}

double MsgCell::bubbleWidth(int64_t fileType, int64_t fileTimeLong, double textWidth) {
    double width = kMaxBubble;
    // Voice grows by 10 points a second: 0 s gives 60, 5 s gives 110, 12 s or more gives 180. The
    // seconds are clamped before the multiplication, so a huge length cannot distort the width.
    if (fileType == 1) {
        // A negative or long recording stays within 60 to 180 points.
        const int64_t seconds = std::clamp<int64_t>(fileTimeLong, 0, 12);
        width = kMinVoiceBubble + 10.0 * static_cast<double>(seconds);
    } else if (fileType == 0) {
        // The 24 points are the side margins that layoutSubviews leaves around the text, 8 and 16.
        // A width of 100.5 gives 124.
        width = std::trunc(std::max(0.0, textWidth) + 24);
    } else if (fileType == 2) {
        // A picture is 156 points wide, which with the same 24 makes 180. Only a caption wider
        // than the picture widens the bubble: 200 gives 224.
        width = textWidth < 156 ? kMaxBubble : std::trunc(textWidth + 24);
    }
    return width;
}

std::string MsgCell::headerText(const std::string& createdate) {
    if (createdate.empty()) return "";
    const std::string label = DateUtil::getDayStringAfterFormat2(createdate);
    // A date that does not read comes back unchanged: no label then.
    return label == createdate ? "" : label;
}

bool MsgCell::isOpenableLink(const std::string& url) {
    std::string scheme;
    // Collects the lower-cased part before the first colon, one character for each of the URL's,
    // so scheme.size() is also the colon's position. Without a colon it takes in the whole text
    // and the size test below fails.
    for (const char c : url) {
        if (c == ':') break;
        scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return (scheme == "http" || scheme == "https") && url.size() > scheme.size() + 3 &&
           url.compare(scheme.size(), 3, "://") == 0;
}

std::optional<std::string> MsgCell::dialableNumber(const std::string& number) {
    std::string digits;
    for (size_t i = 0; i < number.size(); ++i) {
        const char c = number[i];
        if (c == ' ' || c == '-') continue;
        // A plus counts only before the first digit and only once. "+86 10-55" gives "+861055",
        // while "1+2" and "++1" reach the digit test below and are refused.
        if (c == '+' && digits.empty()) {
            digits += c;
            continue;
        }
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        digits += c;
    }
    if (digits.empty() || digits == "+") return std::nullopt;
    return digits;
}

Size MsgCell::calculateTextHeight(const std::string& text, double withinWidth) {
    return TextMetrics::sizeOfText(text, Font::systemFontOfSize(14), {withinWidth, 20000});
}

std::shared_ptr<LinkLabel> MsgCell::linkLabel(const Rect& frame, const AttributedString& text,
                                              const Color& color) {
    auto label = std::make_shared<LinkLabel>(frame);
    label->setTextColor(color);
    label->setLineBreakMode(LineBreakMode::WordWrap);
    label->setNumberOfLines(0);
    label->setBackgroundColor(Color::clearColor());
    label->setFont(Font::systemFontOfSize(14));
    // Phone numbers become tappable on an iPhone only; links do on every device.
    unsigned types = TextCheckingTypeLink;
    if (GlobalSets::whetherDeviceIsIphone()) types |= TextCheckingTypePhoneNumber;
    label->setEnabledTextCheckingTypes(types);
    label->setAttributedText(text);
    // Makes this cell the receiver of the label's taps, which arrive in didSelectLinkWithURL and
    // didSelectLinkWithPhoneNumber.
    label->setDelegate(this);
    return label;
}

void MsgCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    // A later pass replaces the views of the earlier one.
    if (container_) container_->removeFromSuperview();

    // W, the cell's width, places the views of own messages from the right edge; S, the screen's
    // width, sets where text wraps and how wide the time header is.
    const double W = std::trunc(frame().size.width);
    const double H = std::trunc(frame().size.height);
    const double S = Screen::mainScreen().bounds().size.width;

    const int64_t fileType = row_.fileType;
    const int64_t msgFlag = row_.msgFlag;
    const bool own = msgFlag == 1;
    const bool sideKnown = msgFlag == 1 || msgFlag == 2;
    const int64_t seconds = row_.fileTimeLong;
    // For a picture only the caption is left, and whether it is empty decides below if there is a
    // bubble at all.
    const std::string text = fileType == 2 ? withoutPictureMarks(row_.content) : row_.content;

    // Measured with the same default spacing as the attributed text below. The two must agree, or
    // the label's frame would not fit its lines.
    const Size measured = measure(text, S);
    const double tw = measured.width;
    const double th = measured.height;
    const double bw = bubbleWidth(fileType, seconds, tw);
    const Color textColor = own ? Color::blackColor() : Color::whiteColor();
    const AttributedString attributed = bubbleText(text, textColor);

    container_ = std::make_shared<View>(Rect{0, 0, W, H});

    // The upper edge shared by avatar, bubble and content. The header takes the points from 15 to
    // 35, so with it everything starts 20 points lower, at 45.
    double top = 25;
    if (row_.header != MsgRow::Header::Hidden) {
        auto header = std::make_shared<Label>(Rect{0, 15, S, 20});
        header->setTextAlignment(TextAlignment::Center);
        header->setFont(Font::systemFontOfSize(11));
        header->setTextColor(Color::darkGrayColor());
        header->setBackgroundColor(Color::clearColor());
        header->setText(headerText(row_.createdate));
        container_->addSubview(header);
        top = 45;
    }
    // With a flag other than 1 or 2 there is no side to draw on, so the cell shows at most its
    // time header.
    if (!sideKnown) {
        addSubview(container_);
        return;
    }
    // Whose message and what kind, for a reading of the screen (the bubble's side tells a viewer).
    std::string said = own ? "own" : "received";
    if (fileType == 1) said += ", voice " + std::to_string(seconds) + "''";
    if (fileType == 2) said += ", picture";
    setAccessibilityValue(said);

    auto avatar =
        std::make_shared<ImageView>(own ? Rect{W - 42, top, 34, 34} : Rect{8, top, 34, 34});
    if (own) {
        ImageUtil::setMyHeaderView(avatar);
    } else {
        avatar->setImage(platform::media::Image::named("personDefault.png"));
    }
    container_->addSubview(avatar);

    // The content views, made first and added after the bubble and the mark.
    std::vector<std::shared_ptr<View>> content;
    // Set by each kind of message below to the height of its content with margins; the bubble is
    // drawn from it afterwards.
    double bh = 0;
    bool withBubble = true;
    if (fileType == 1) {
        auto control =
            std::make_shared<Button>(own ? Rect{W - 50 - bw, top, bw, 46} : Rect{50, top, bw, 46});
        // In the control's own coordinates: the icon keeps 8 points from the edge next to the
        // avatar, on the right for own messages and on the left for received ones.
        auto icon =
            std::make_shared<ImageView>(own ? Rect{bw - 58, 10, 50, 26} : Rect{8, 10, 50, 26});
        icon->setContentMode(ContentMode::ScaleAspectFit);
        icon->setTag(kVoiceIconTag);
        icon->setImage(platform::media::Image::named(own ? "icon_voice_send_normal"
                                                         : "icon_voice_receive_normal"));
        control->addSubview(icon);
        // The only thing that tells the screen which message was tapped, so rowIndex_ must match
        // the row at the time of this pass.
        control->setTag(rowIndex_);
        control->addAction(
            [this](Control* sender) {
                // The target is looked up at the tap, not at layout, so a tap after the screen has
                // gone does nothing.
                if (auto* t = target_.get()) t->playRecorder(sender);
            },
            ControlEvent::TouchUpInside, this);
        // The length stands 8 points beyond the bubble's inner edge. For 5 seconds in a cell 320
        // wide, an own bubble starts at 160 and the label ends at 152.
        auto length = std::make_shared<Label>(own ? Rect{0, top, W - bw - 58, 46}
                                                  : Rect{bw + 58, top, W - bw - 58, 46});
        length->setText(std::to_string(seconds) + "''");
        length->setTextColor(Color::darkGrayColor());
        length->setBackgroundColor(Color::clearColor());
        length->setTextAlignment(own ? TextAlignment::Right : TextAlignment::Left);
        content = {control, length};
        bh = 46;
    } else if (fileType == 0) {
        // The text keeps 16 points from the bubble's edge on the avatar's side and 8 on the other.
        // For own messages W - 42 - bw is the bubble's left edge plus 8.
        content = {linkLabel(own ? Rect{W - 42 - bw, top + 9, tw, th} : Rect{66, top + 9, tw, th},
                             attributed, textColor)};
        bh = std::trunc(th + 20);
    } else if (fileType == 2) {
        auto picture = std::make_shared<ImageView>(own ? Rect{W - 222, top + 10, 156, 156}
                                                       : Rect{66, top + 10, 156, 156});
        picture->setContentMode(ContentMode::ScaleAspectFit);
        const std::string& path = row_.filePath;
        // A message with a file id gets its image through ReceivedPicture; one without is read
        // straight from its local path, and with no path either the view stays blank.
        if (row_.fileId != 0) {
            ReceivedPicture::show(picture, path);
        } else if (!path.empty()) {
            picture->setImage(platform::media::Image::fromFile(path));
        }
        picture->setTag(rowIndex_);
        picture->setUserInteractionEnabled(true);
        auto tap = std::make_shared<TapGestureRecognizer>();
        tap->addAction(
            [this](GestureRecognizer* sender) {
                if (auto* t = target_.get()) t->tapSmallImageView(sender);
            },
            this);
        picture->addGestureRecognizer(tap);
        content = {picture};
        // Without a caption the picture stands alone. Its measured width is 0, so bw is still 180
        // and the send mark below keeps its place beside the picture.
        if (text.empty()) {
            bh = 176;
            withBubble = false;
        } else {
            content.push_back(
                linkLabel(own ? Rect{W - 42 - bw, top + 176, tw, th} : Rect{66, top + 176, tw, th},
                          attributed, textColor));
            // The caption starts at 176, which is 10 above the picture, 156 for it and 10 below;
            // another 10 under the text make 186.
            bh = std::trunc(th + 186);
        }
    }

    if (withBubble) {
        auto bubble = std::make_shared<ImageView>(own ? Rect{W - 50 - bw, top, bw, bh}
                                                      : Rect{50, top, bw, bh});
        auto image = platform::media::Image::named(own ? "bubble_right.png" : "bubble_left.png");
        bubble->setImage(image);
        bubble->setTag(kBubbleTag);
        container_->addSubview(bubble);
    }

    if (own) {
        // Moves the mark of a voice message further left, past the label with its length.
        const double e = fileType == 1 ? 58 : 0;
        const std::string status = row_.sendStatusText();
        if (status == "1") {
            auto indicator =
                std::make_shared<ActivityIndicatorView>(ActivityIndicatorViewStyle::Gray);
            // The spinner (25 wide) and the mark below (20 wide) start at different points but
            // both end 8 points before the bubble, so a change of state does not shift that edge.
            indicator->setFrame({W - 83 - bw - e, top + 10, 25, 25});
            indicator->startAnimating();
            container_->addSubview(indicator);
        } else if (status == "2" || (status == "0" && !row_.fixedSendDate.empty())) {
            auto mark = std::make_shared<ImageView>(Rect{W - 78 - bw - e, top + 10, 20, 20});
            mark->setImage(platform::media::Image::named(status == "2" ? "msg_state_failed.png"
                                                                       : "icon_timer.png"));
            container_->addSubview(mark);
        }
    }
    // Added last so that text, picture and voice control lie above the bubble's image instead of
    // under it.
    for (const auto& view : content) container_->addSubview(view);
    addSubview(container_);
}

void MsgCell::didSelectLinkWithURL(LinkLabel* /*label*/, const std::string& url) {
    if (isOpenableLink(url)) Application::shared().openURL(url);
}

void MsgCell::didSelectLinkWithPhoneNumber(LinkLabel* /*label*/, const std::string& number) {
    // Only the cleaned digits reach the tel URL, never the label's raw text; a number that is
    // refused makes the tap do nothing.
    if (const auto digits = dialableNumber(number)) {
        Application::shared().openURL("tel://" + *digits);
    }
}

size_t MsgRowHeights::KeyHash::operator()(const Key& key) const {
    // The width is hashed and compared as an exact double, so a height is found again only for
    // exactly the width it was kept with.
    return std::hash<int64_t>()(key.msgId) * 31 + std::hash<double>()(key.width);
}

std::optional<double> MsgRowHeights::find(const MsgRow& row, double screenWidth) const {
    const auto known = heights_.find({row.msgId, screenWidth});
    // An entry for the same id is stale once the kind or the text's hash differs. It is reported
    // as unknown and stays until keep overwrites it.
    if (known == heights_.end() || known->second.fileType != row.fileType ||
        known->second.textHash != std::hash<std::string>()(row.content)) {
        return std::nullopt;
    }
    return known->second.height;
}

void MsgRowHeights::keep(const MsgRow& row, double screenWidth, double height) {
    // One entry for each pair of id and width: new text for a message replaces its height at this
    // width, while heights at other widths stay and are caught by the check in find.
    heights_[{row.msgId, screenWidth}] = {row.fileType, std::hash<std::string>()(row.content),
                                          height};
}
