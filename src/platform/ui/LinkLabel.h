#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/LifeToken.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextMetrics.h"

namespace platform::ui {

class LinkLabel;

enum class LinkType { URL, PhoneNumber };

// What the label found in its text.
struct DetectedLink {
    LinkType type;
    std::string text;  // as it stands in the text
    std::string url;   // the address opened: "http://" added to "www." links; "tel:" + digits
    Range range;       // UTF-16 units
    friend bool operator==(const DetectedLink&, const DetectedLink&) = default;
};

// Text-checking types, with the platform's bits.
enum : unsigned { TextCheckingTypeLink = 1u << 5, TextCheckingTypePhoneNumber = 1u << 11 };

// `attributedLabel:didSelectLinkWithURL:` and `attributedLabel:didSelectLinkWithPhoneNumber:`.
class LinkLabelDelegate : public virtual LifeToken {
  public:
    virtual ~LinkLabelDelegate() = default;
    virtual void didSelectLinkWithURL(LinkLabel*, const std::string& /*url*/) {}
    virtual void didSelectLinkWithPhoneNumber(LinkLabel*, const std::string& /*number*/) {}
};

// A label that finds web addresses and phone numbers in its text and reports taps on them.
// Detection rules (fixed, so that tests can rely on them):
// - a web address starts with "http://", "https://" or "www." (any case) and runs over ASCII
//   letters, digits and -._~:/?#[]@!$&'()*+,;=% ; a trailing . , ; : ! ? ) ' is left out;
// - a phone number is a run of digits, optionally with single "-" or blanks between digit groups
//   and an optional leading "+", holding 7 to 13 digits, not touching a letter or digit on either
//   side and not inside a web address; it must look like one: a leading "+", a first digit 0 or 1,
//   a "400" or "800" service number, or 7 or 8 digits without separators (so "2024-05-10" is no
//   phone number).
class LinkLabel : public Label {
  public:
    LinkLabel() { setNumberOfLines(0); }
    explicit LinkLabel(const Rect& frame) : Label(frame) { setNumberOfLines(0); }

    void setText(std::string text) override;
    void setAttributedText(std::optional<AttributedString> text) override;
    // A text of which a frame of bounded height shows only the first `shownBytes` bytes (as
    // `fitAttributedString` measured them): the label keeps those, with the rest of a link that
    // starts in them, and the links of the whole text that start in them. A long text costs the
    // label what it shows. Set the checking types first.
    void setAttributedText(const AttributedString& text, size_t shownBytes);
    unsigned enabledTextCheckingTypes() const { return checking_; }
    void setEnabledTextCheckingTypes(unsigned types);
    LinkLabelDelegate* delegate() const { return delegate_.get(); }
    void setDelegate(LinkLabelDelegate* delegate) { delegate_.reset(delegate); }
    const std::vector<DetectedLink>& links() const { return links_; }

    // The label's text measured within the constraint, lines as its paragraph style makes them.
    Size sizeThatFits(Size size) const override;
    static Size sizeThatFitsAttributedString(const AttributedString& text, Size constraints,
                                             int limitedToNumberOfLines);
    // The same, with how much of the text the measured lines hold.
    static TextFit fitAttributedString(const AttributedString& text, Size constraints,
                                       int limitedToNumberOfLines);

    // ---- the user's side ----
    bool tapLink(size_t index);
    // The first link whose text is `text`.
    bool tapLink(const std::string& text);

    // The detection rules on their own: the links that start before `startsBefore` (a byte
    // offset), each read to its end.
    static std::vector<DetectedLink> detect(const std::string& text, unsigned types,
                                            size_t startsBefore = std::string::npos);

  private:
    void redetect();

    unsigned checking_ = 0;
    size_t shownBytes_ = std::string::npos;  // links start before it
    WeakRef<LinkLabelDelegate> delegate_;
    std::vector<DetectedLink> links_;
};

}  // namespace platform::ui
