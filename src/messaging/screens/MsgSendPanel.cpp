// The conversation screen's function panel: the picture by camera or album with its thumbnail
// strip, the template and favourite pickers, the timed-send dialog, and the photo browser over
// the shown pictures.
#include <chrono>
#include <cmath>

#include "core/GlobalSets.h"
#include "core/ImageUtil.h"
#include "messaging/screens/MsgSendSupport.h"
#include "messaging/screens/MsgSendViewController.h"
#include "platform/foundation/Dates.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Text.h"
#include "platform/media/Image.h"

using namespace platform::ui;
using msgsend::numberOf;
using msgsend::textOf;
using platform::Value;

namespace {

// Runs the function panel, the attached picture, the timed send and the photo browser. panelItems
// decides the entries for a user type, and a tap is dispatched by the entry's title. The picture
// and time handlers collect their results in draft_, the message being prepared; confirming the
// time dialog moves the typed text there too and then calls dealMsgSend. The browser works apart
// from the draft, building its photos from msgInfoArray_.
const std::string kSendDateFormat = "yyyy-MM-dd HH:mm";

void panelClick(const std::string& name) {
    msgsend::click(name);
}

}  // namespace

std::vector<MsgSendViewController::PanelItem> MsgSendViewController::panelItems(int64_t userType) {
    // Only user type 0 gets the template entry, so positions differ: index 3 is 收藏夹 here and 定时发送
    // in the shorter list. The titles double as keys in didSelectItemAtIndexPath, so a renamed
    // title must be changed there as well.
    if (userType == 0) {
        return {{"拍照", "ic_panel_camera"},
                {"图片", "ic_panel_pic"},
                {"短信模板", "ic_panel_template"},
                {"收藏夹", "ic_panel_collection"},
                {"定时发送", "ic_panel_timer"}};
    }
    return {{"拍照", "ic_panel_camera"},
            {"图片", "ic_panel_pic"},
            {"收藏夹", "ic_panel_collection"},
            {"定时发送", "ic_panel_timer"}};
}

long MsgSendViewController::numberOfItemsInSection(CollectionView* /*collectionView*/,
                                                   long /*section*/) {
    return static_cast<long>(panelItems(userType_).size());
}

std::shared_ptr<CollectionViewCell> MsgSendViewController::cellForItemAtIndexPath(
    CollectionView* collectionView, const IndexPath& indexPath) {
    auto cell =
        collectionView->dequeueReusableCellWithReuseIdentifier(kPanelCellIdentifier, indexPath);
    const auto items = panelItems(userType_);
    const auto at = static_cast<size_t>(indexPath.row);
    // An index past the list returns the dequeued cell as it is, since the collection view still
    // needs a cell.
    if (at >= items.size()) return cell;
    if (auto image = cell->viewWithTag<ImageView>(1)) {
        image->setImage(platform::media::Image::named(items[at].image));
    }
    if (auto label = cell->viewWithTag<Label>(2)) label->setText(items[at].title);
    return cell;
}

void MsgSendViewController::didSelectItemAtIndexPath(CollectionView* collectionView,
                                                     const IndexPath& indexPath) {
    if (collectionView) collectionView->deselectItemAtIndexPath(indexPath, false);
    const auto items = panelItems(userType_);
    const auto at = static_cast<size_t>(indexPath.row);
    if (at >= items.size()) return;
    const std::string& title = items[at].title;
    // Shares ownership with the screen while pointing at its picker-delegate base, so holding the
    // delegate keeps the whole screen alive.
    auto delegate = std::shared_ptr<platform::media::ImagePickerDelegate>(
        shared_from_this(), static_cast<platform::media::ImagePickerDelegate*>(this));
    if (title == "拍照") {
        panelClick("拍照");
        ImageUtil::getPhoto(1, this, delegate);
    } else if (title == "图片") {
        panelClick("图片");
        ImageUtil::getPhoto(0, this, delegate);
    } else if (title == "短信模板") {
        performSegueWithIdentifier(kTemplateMsgSegue, this);
        panelClick("短信模板");
    } else if (title == "收藏夹") {
        performSegueWithIdentifier(kFavMsgSegue, this);
        panelClick("收藏夹");
    } else if (title == "定时发送") {
        // Both parts are needed: the file type marks a picture message and the path says where its
        // file is. Text alone is also enough to open the dialog.
        const bool picture = draft_.fileType == 2 && !draft_.imageSavePath.empty();
        if (msgContentText_->text().empty() && !picture) {
            msgsend::centredToast(kNothingToTimeToast);
        } else {
            showDatePicker();
        }
        panelClick("定时发送");
    }
}

// --- the attached picture ------------------------------------------------------------------------

void MsgSendViewController::imagePickerController(
    platform::media::ImagePickerController& /*picker*/, const platform::media::MediaInfo& info) {
    auto original = info.image(platform::media::kImagePickerControllerOriginalImage);
    // The block below may run after a dismissal, when the screen could already be gone, so it
    // holds a weak reference and does nothing if the lock fails.
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto attach = [weak, original] {
        auto self = std::static_pointer_cast<MsgSendViewController>(weak.lock());
        if (!self || !original) return;
        self->caculateViewLocation();
        // A picture can be sent without text, so the button is enabled whatever the field holds.
        self->setSendButtonEnabled(true);
        self->draft_.fileType = 2;
        self->draft_.originalImage = original;
        self->showPictureThumbnail(original);
        self->picCloseBtn_->setBackgroundImage(platform::media::Image::named("icon_close.png"));
        const std::string folder = platform::Sandbox::documents().string() + "/bekt/image1/";
        const std::string name = msgsend::mediaFileName("jpg");
        // saveImage takes the stem and the extension apart, so the four characters of ".jpg" are
        // cut: "a1.jpg" gives "a1". The draft keeps the full path with the extension.
        const std::string stem = name.substr(0, name.size() - 4);
        self->draft_.imageSavePath = folder + name;
        // A file that cannot be written is found out by the send, which cannot read it.
        (void)ImageUtil::saveImage(original, stem, "jpg", folder);
    };
    // With a picker on screen the attaching is handed to the dismissal; otherwise there is nothing
    // to wait for and it runs at once.
    if (presentedViewController()) {
        dismissViewController(true, attach);
    } else {
        attach();
    }
}

void MsgSendViewController::imagePickerControllerDidCancel(
    platform::media::ImagePickerController& /*picker*/) {
    panelClick("用户取消拍照或选图");
    if (presentedViewController()) dismissViewController(true);
}

void MsgSendViewController::closePic(Object* /*sender*/) {
    msgsend::centredToast(kPictureRemovedToast);
    // Type and path are reset together, because the timed send tests both and drawSendViewWithText
    // shows the strip again while a path is set.
    draft_.fileType = 0;
    draft_.imageSavePath.clear();
    picView_->setHidden(true);
    // With the picture gone only the text can justify a send, so an empty field disables the
    // button.
    setSendButtonEnabled(!msgContentText_->text().empty());
}

// --- timed send ----------------------------------------------------------------------------------

std::shared_ptr<View> MsgSendViewController::createDatePicker() {
    const double screenWidth = Screen::mainScreen().bounds().size.width;
    const double width = std::trunc(screenWidth - 20);
    auto content = std::make_shared<View>(Rect{0, 0, width, 240});
    auto title = std::make_shared<Label>(Rect{5, 5, width, 30});
    title->setFont(Font::systemFontOfSize(16));
    title->setText("请选择日期和时间");
    content->addSubview(title);
    auto line = std::make_shared<View>(Rect{0, 35, width, 1});
    line->setBackgroundColor(platform::ui::Color::grayColor());
    content->addSubview(line);
    // Starts 10 points left of the content and is 10 wider, so the right edges meet: on a 375
    // screen it is 365 wide and ends at 355, the content's width.
    auto picker = std::make_shared<DatePicker>(Rect{-10, 35, std::trunc(screenWidth - 10), 200});
    picker->setDatePickerMode(DatePickerMode::DateAndTime);
    picker->setLocale("zh_CN");
    // Read once, so that both limits of the picker are counted from the same moment.
    const auto now = platform::Clock::currentTime();
    picker->setMinimumDate(now);
    // Calendar days: across a change of summer time the span is an hour longer or shorter.
    picker->setMaximumDate(platform::dates::addingLocalDays(now, kTimedSendDays));
    picker->addTarget(this, &MsgSendViewController::dateChanged, ControlEvent::ValueChanged);
    content->addSubview(picker);
    return content;
}

void MsgSendViewController::dateChanged(Control* sender) {
    if (auto* picker = dynamic_cast<DatePicker*>(sender)) {
        // Stored as text to the minute; the seconds are dropped by the format.
        draft_.fixedSendDate = platform::dates::format(picker->date(), kSendDateFormat);
    }
}

void MsgSendViewController::showDatePicker() {
    auto dialog = std::make_shared<CustomAlertDialog>();
    dialog->setContainerView(createDatePicker());
    dialog->setButtonTitles({"取消", "确定"});
    // The screen owns the dialog and the dialog owns this callback, so a strong reference here
    // would form a cycle that keeps both alive.
    std::weak_ptr<ViewController> weak = weak_from_this();
    dialog->setOnButtonTouchUpInside([weak](CustomAlertDialog* shown, int index) {
        auto self = std::static_pointer_cast<MsgSendViewController>(weak.lock());
        // Index 1 is the second title, 确定. The text must be copied to the draft before the field
        // is cleared, and both come before dealMsgSend so that it finds the draft complete.
        if (self && index == 1) {
            self->draft_.msgContent =
                platform::text::trimWhitespaceAndNewlines(self->msgContentText_->text());
            self->msgContentText_->setText("");
            self->dealMsgSend();
        } else if (self) {
            // Any other button drops the chosen time, so it does not stay in the draft for a later
            // message.
            self->draft_.fixedSendDate.clear();
        }
        // Closing comes before the reset, which may release the last reference to the dialog and
        // leave the pointer invalid.
        shown->close();
        if (self) self->datePickerDialog_.reset();
    });
    datePickerDialog_ = dialog;
    dialog->show();
}

// --- the photo browser ---------------------------------------------------------------------------

std::string MsgSendViewController::fullPictureAddress(const std::string& path) {
    // Turns a thumbnail address into the full picture's by removing "_s" before the extension. The
    // search stops at a query or fragment, so its dots do not count: in "pic/a_s.jpg?x=1.5" end is
    // 11 and the dot found is at 7, giving "pic/a.jpg?x=1.5".
    const size_t end = std::min(path.find_first_of("?#"), path.size());
    const size_t dot = path.rfind('.', end == 0 ? 0 : end - 1);
    const size_t slash = path.rfind('/', end == 0 ? 0 : end - 1);
    // The address is returned unchanged when there is no dot, when fewer than two characters
    // precede it, or when it belongs to a folder, as in "a_s.d/file".
    if (dot == std::string::npos || dot < 2 || (slash != std::string::npos && dot < slash))
        return path;
    if (path.compare(dot - 2, 2, "_s") != 0) return path;
    return path.substr(0, dot - 2) + path.substr(dot);
}

std::pair<std::vector<Photo>, size_t> MsgSendViewController::browserPhotos(
    const std::vector<MsgRow>& rows, const std::string& target) {
    std::vector<Photo> photos;
    // Stays 0 when no photo matches, so the browser opens at the first one.
    size_t current = 0;
    for (const MsgRow& row : rows) {
        if (row.fileType != 2) continue;
        const std::string path = fullPictureAddress(row.filePath);
        // The data source picks the kind of address: 2 is read as a local file, other values as a
        // URL.
        photos.push_back(row.dataSource == 2 ? Photo::withFileURL(path) : Photo::withURL(path));
        // The index counts photos, not rows: with file types 0, 2, 2 a match in the third row
        // gives 1. The target must already be a full address, as it is compared with one. If
        // several rows share it, the last wins.
        if (path == target) current = photos.size() - 1;
    }
    return {std::move(photos), current};
}

std::pair<std::vector<Photo>, size_t> MsgSendViewController::browserPhotos(
    const Value& rows, const std::string& target) {
    std::vector<MsgRow> read;
    // Records are converted to rows first, so both overloads follow the same matching rules.
    for (const Value& row : rows) read.push_back(MsgRow::fromRecord(row));
    return browserPhotos(read, target);
}

void MsgSendViewController::tapSmallImageView(GestureRecognizer* sender) {
    msgContentText_->resignFirstResponder();
    if (!sender || !sender->view()) return;
    // The tapped view's tag carries its row number. It is checked for a negative value before the
    // cast and against the current rows, which may have changed since the view was tagged.
    const long row = sender->view()->tag();
    tapImageIndex_ = row;
    if (row < 0 || static_cast<size_t>(row) >= msgInfoArray_.size()) return;
    const std::string target = fullPictureAddress(msgInfoArray_[static_cast<size_t>(row)].filePath);
    auto [photos, current] = browserPhotos(msgInfoArray_, target);
    auto browser = std::make_shared<PhotoBrowser>(std::move(photos));
    browser->setCurrentPhotoIndex(current);
    presentViewController(browser, true);
}
