/*
 * Simulates two system screens, the text-message composer and the store's product page, whose
 * delegates hear when the user's side calls finish(). What was shown or loaded goes into
 * function-local static lists shared by all instances, so it outlives the controllers until
 * reset().
 */
#include "platform/ui/MessageComposeViewController.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"

namespace platform::ui {

namespace {
bool& canSend() {
    static bool can = true;
    return can;
}
std::vector<ComposerRecord>& composers() {
    static std::vector<ComposerRecord> list;
    return list;
}
std::vector<std::string>& storeItems() {
    static std::vector<std::string> list;
    return list;
}
}  // namespace

bool MessageComposeViewController::canSendText() {
    return canSend();
}

void MessageComposeViewController::setCanSendText(bool can) {
    canSend() = can;
}

void MessageComposeViewController::viewWillAppear(bool) {
    // Copies the fields as they stand on appearing: later setter calls leave the record alone, and
    // a second appearance adds another.
    composers().push_back({recipients_, body_});
}

bool MessageComposeViewController::finish(MessageComposeResult result) {
    if (finished_) return false;
    finished_ = true;
    // The delegate may drop the last owner while dismissing, so a shared controller is held until
    // the call returns.
    auto keep = weak_from_this().lock();
    if (auto* d = delegate_.get()) {
        d->didFinishWithResult(this, result);
        return true;
    }
    return false;
}

const std::vector<ComposerRecord>& MessageComposeViewController::history() {
    return composers();
}

void MessageComposeViewController::reset() {
    composers().clear();
    canSend() = true;
    StoreProductViewController::reset();
}

void StoreProductViewController::loadProductWithParameters(
    const std::string& itemIdentifier, std::function<void(bool, std::optional<Error>)> done) {
    itemIdentifier_ = itemIdentifier;
    storeItems().push_back(itemIdentifier);
    if (!done) return;
    // Posted rather than called, so the completion never runs inside this method.
    RunLoop::main().post([done = std::move(done)] { done(true, std::nullopt); });
}

bool StoreProductViewController::finish() {
    auto keep = weak_from_this().lock();
    if (auto* d = delegate_.get()) {
        d->productViewControllerDidFinish(this);
        return true;
    }
    return false;
}

const std::vector<std::string>& StoreProductViewController::loadedItems() {
    return storeItems();
}

void StoreProductViewController::reset() {
    storeItems().clear();
}

}  // namespace platform::ui
