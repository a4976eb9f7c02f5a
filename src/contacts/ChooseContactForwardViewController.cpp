#include "contacts/ChooseContactForwardViewController.h"

using platform::Value;

void ChooseContactForwardViewController::setDelegate(PassValueDelegate* delegate) {
    delegate_ = delegate;
    auto* screen = dynamic_cast<platform::ui::ViewController*>(delegate);
    delegateIsScreen_ = screen != nullptr;
    delegateScreen_ =
        screen ? screen->weak_from_this() : std::weak_ptr<platform::ui::ViewController>();
}

PassValueDelegate* ChooseContactForwardViewController::delegate() const {
    if (delegateIsScreen_ && delegateScreen_.expired()) return nullptr;
    return delegate_;
}

void ChooseContactForwardViewController::handOn(const Value& record,
                                                const std::string& msgGroupId) {
    Value completed = record;
    completed["msgGroupId"] = msgGroupId;
    if (auto* target = delegate()) target->passValue(completed);
    close();
}
