#include "contacts/ChooseContactViewController.h"

#include <algorithm>

#include "core/PassValueDelegate.h"

using namespace platform::ui;
using platform::Value;

void ChooseContactViewController::back(Object* sender) {
    ContactChooserViewController::back(sender);
    click("返回", kPageId);
}

void ChooseContactViewController::handOn(const Value& record, const std::string& msgGroupId) {
    msgGroupId_ = msgGroupId;
    handOff_ = record;
    performSegueWithIdentifier(kSendMsgSegue, this);
}

void ChooseContactViewController::prepareForSegue(StoryboardSegue& segue, Object* /*sender*/) {
    if (segue.identifier() != kSendMsgSegue) return;
    // The conversation screen takes the record as a whole: msgGroupId, destId, destInfo,
    // destUserType, sourceType, msgType, destCount and forwardText, for the logged-in identity.
    Value record = handOff_.is_object() ? handOff_ : getInfoSegueNeeded();
    record["msgGroupId"] = msgGroupId_;
    if (auto* screen = dynamic_cast<PassValueDelegate*>(segue.destinationViewController().get())) {
        screen->passValue(record);
    }
}

void ChooseContactViewController::viewDidDisappear(bool /*animated*/) {
    auto* nav = navigationController();
    if (nav == nullptr) return;
    auto stack = nav->viewControllers();
    const auto it = std::find_if(stack.begin(), stack.end(), [this](const auto& controller) {
        return controller.get() == this;
    });
    // Still on top: being popped, not covered.
    if (it == stack.end() || it + 1 == stack.end()) return;
    auto keep = shared_from_this();
    stack.erase(it);
    nav->setViewControllers(std::move(stack), false);
}
