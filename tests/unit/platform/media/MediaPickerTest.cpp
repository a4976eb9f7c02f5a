#include <gtest/gtest.h>

#include <optional>

#include "MediaFixture.h"
#include "platform/media/ImagePicker.h"
#include "platform/media/MediaAccess.h"

using namespace std::chrono_literals;
using namespace platform::media;

namespace {

// Keeps what it is told, so a test can check both that a call came and that it did not come twice.
struct PickerDelegate : ImagePickerDelegate {
    std::vector<MediaInfo> picked;
    int cancelled = 0;
    void imagePickerController(ImagePickerController&, const MediaInfo& info) override {
        picked.push_back(info);
    }
    void imagePickerControllerDidCancel(ImagePickerController&) override { ++cancelled; }
};

class MediaPickerTest : public mediatest::MediaFixture {
  protected:
    // The picker does not keep its delegate alive; the fixture's delegate_ does, and a test can
    // end that by resetting it.
    std::shared_ptr<ImagePickerController> picker(ImagePickerSourceType source) {
        auto p = ImagePickerController::create();
        p->setSourceType(source);
        p->setDelegate(delegate_);
        return p;
    }
    std::shared_ptr<PickerDelegate> delegate_ = std::make_shared<PickerDelegate>();
};

TEST_F(MediaPickerTest, PickHandsOverTheInjectedImageOnce) {
    auto photo = Image::withSize(800, 600, Rgba{9, 8, 7, 255});
    // Must be set before pick, which takes it and leaves nothing for the next picker.
    ImagePickerController::setNextPickedImage(photo);
    auto p = picker(ImagePickerSourceType::camera);
    EXPECT_EQ(ImagePickerController::current(), p);
    ASSERT_TRUE(p->pick());
    // No pump comes before this check, so the delegate has to be called inside pick itself.
    ASSERT_EQ(delegate_->picked.size(), 1u);
    const MediaInfo& info = delegate_->picked[0];
    EXPECT_EQ(info.mediaType, kMediaTypeImage);
    EXPECT_EQ(info.image(kImagePickerControllerOriginalImage), photo);
    // Editing was not switched on for this picker, so there is no edited picture; the second
    // picker below allows it and gets the same picture under both keys.
    EXPECT_FALSE(info.image(kImagePickerControllerEditedImage));
    EXPECT_FALSE(p->pick()) << "a finished picker hands over nothing more";
    // pick has already finished this picker, so cancel has nothing left to end and current no
    // longer names it.
    EXPECT_FALSE(p->cancel());
    EXPECT_FALSE(ImagePickerController::current());

    // The injected image was used up: the next picker gets the stand-in photo.
    auto q = picker(ImagePickerSourceType::photoLibrary);
    q->setAllowsEditing(true);
    ASSERT_TRUE(q->pick());
    auto standIn = delegate_->picked[1].image(kImagePickerControllerOriginalImage);
    ASSERT_TRUE(standIn);
    EXPECT_NE(standIn, photo);
    EXPECT_EQ(delegate_->picked[1].image(kImagePickerControllerEditedImage), standIn);
}

TEST_F(MediaPickerTest, CancelTellsTheDelegateAndAGoneDelegateHearsNothing) {
    auto p = picker(ImagePickerSourceType::photoLibrary);
    ASSERT_TRUE(p->cancel());
    EXPECT_EQ(delegate_->cancelled, 1);
    auto orphan = picker(ImagePickerSourceType::camera);
    // Drops the last owner of the delegate. With nobody to tell, both pick and cancel answer
    // false.
    delegate_.reset();
    EXPECT_FALSE(orphan->pick());
    EXPECT_FALSE(orphan->cancel());
}

TEST_F(MediaPickerTest, AccessAnswersFromTheStatusOrTheUsersDecision) {
    // A status that is already settled wins over the decision: authorized with decision false is
    // still granted, and denied with decision true is still refused, both with no prompt. With
    // notDetermined the decision counts, one prompt is recorded and the result becomes the new
    // status.
    const struct {
        AuthorizationStatus status;
        std::optional<bool> decision;
        bool granted;
        AuthorizationStatus after;
        int prompts;
    } cases[] = {
        {AuthorizationStatus::authorized, false, true, AuthorizationStatus::authorized, 0},
        {AuthorizationStatus::denied, true, false, AuthorizationStatus::denied, 0},
        {AuthorizationStatus::restricted, true, false, AuthorizationStatus::restricted, 0},
        {AuthorizationStatus::notDetermined, true, true, AuthorizationStatus::authorized, 1},
        {AuthorizationStatus::notDetermined, false, false, AuthorizationStatus::denied, 1},
    };
    for (const auto& c : cases) {
        for (AccessKind kind : {AccessKind::camera, AccessKind::photos}) {
            // The prompt count is checked as an exact number, so it must start from zero for every
            // kind and case.
            MediaAccess::shared().reset();
            MediaAccess::shared().setAuthorizationStatus(kind, c.status);
            MediaAccess::shared().setDecision(kind, c.decision);
            std::optional<bool> answer;
            // The callback writes to a local by reference, so the loop has to be pumped before
            // this iteration ends.
            MediaAccess::shared().requestAccess(kind, [&](bool granted) { answer = granted; });
            // Tests whether an answer has arrived, not what it is: an optional holding false still
            // counts as true here. The value itself is checked through *answer below.
            EXPECT_FALSE(answer) << "never inside the call";
            pump(1ms);
            ASSERT_TRUE(answer);
            EXPECT_EQ(*answer, c.granted);
            EXPECT_EQ(MediaAccess::shared().authorizationStatus(kind), c.after);
            EXPECT_EQ(MediaAccess::shared().promptCount(kind), c.prompts);
        }
    }
}

TEST_F(MediaPickerTest, AnOpenQuestionWaitsForTheUser) {
    auto& access = MediaAccess::shared();
    // No decision means the user has not responded yet, so requests stay open however long the
    // clock runs.
    access.setDecision(AccessKind::camera, std::nullopt);
    std::vector<bool> answers;
    access.requestAccess(AccessKind::camera, [&](bool g) { answers.push_back(g); });
    access.requestAccess(AccessKind::camera, [&](bool g) { answers.push_back(g); });
    pump(10s);
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(access.pendingRequestCount(AccessKind::camera), 2u);
    // The second request joins the question already on screen, giving two waiting callbacks but
    // one prompt.
    EXPECT_EQ(access.promptCount(AccessKind::camera), 1);
    // One answer settles both requests and is stored as the status; the callbacks still come
    // through the loop, hence the pump. With nothing left waiting, a second answer returns false.
    EXPECT_TRUE(access.answerPendingRequests(AccessKind::camera, false));
    pump(1ms);
    EXPECT_EQ(answers, (std::vector<bool>{false, false}));
    EXPECT_EQ(access.authorizationStatus(AccessKind::camera), AuthorizationStatus::denied);
    EXPECT_FALSE(access.answerPendingRequests(AccessKind::camera, true));
}

TEST_F(MediaPickerTest, SourcesFollowTheDevice) {
    EXPECT_TRUE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::camera));
    // Switching off the camera must not affect the photo library. The fixture's reset makes the
    // camera available again for later tests.
    MediaAccess::shared().setSourceTypeAvailable(ImagePickerSourceType::camera, false);
    EXPECT_FALSE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::camera));
    EXPECT_TRUE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::photoLibrary));
}

TEST_F(MediaPickerTest, SavingToTheAlbumNeedsPhotoAccess) {
    auto photo = Image::withSize(4, 4, Rgba{});
    // failure is what the album is told to fail with, errorCode what the caller should see.
    // Refused access gives the access error whatever the album would do, and the last case has
    // access but fails on writing, so the album's own code -3305 must come through unchanged.
    const struct {
        AuthorizationStatus status;
        bool decision;
        std::optional<MediaError> failure;
        std::optional<int> errorCode;
    } cases[] = {
        {AuthorizationStatus::authorized, true, std::nullopt, std::nullopt},
        {AuthorizationStatus::notDetermined, true, std::nullopt, std::nullopt},
        {AuthorizationStatus::notDetermined, false, std::nullopt,
         kAssetsLibraryAccessUserDeniedError},
        {AuthorizationStatus::denied, true, std::nullopt, kAssetsLibraryAccessUserDeniedError},
        {AuthorizationStatus::authorized, true,
         MediaError{"ALAssetsLibraryErrorDomain", -3305, "Disk full"}, -3305},
    };
    for (const auto& c : cases) {
        MediaAccess::shared().reset();
        PhotoAlbum::shared().reset();
        MediaAccess::shared().setAuthorizationStatus(AccessKind::photos, c.status);
        MediaAccess::shared().setDecision(AccessKind::photos, c.decision);
        PhotoAlbum::shared().setWriteFailure(c.failure);
        bool called = false;
        std::optional<MediaError> error;
        // The picture is handed back on failure as well as on success. The callback refers to
        // locals of this iteration, which is why the pump follows before they go out of scope.
        saveImageToPhotosAlbum(photo, [&](ImagePtr image, std::optional<MediaError> e) {
            called = true;
            EXPECT_EQ(image, photo);
            error = e;
        });
        pump(1ms);
        ASSERT_TRUE(called);
        EXPECT_EQ(error ? std::optional<int>(error->code) : std::nullopt, c.errorCode);
        // A failed save must leave the album empty, and a successful one adds exactly one picture.
        EXPECT_EQ(PhotoAlbum::shared().savedImages().size(), c.errorCode ? 0u : 1u);
    }
}

}  // namespace
