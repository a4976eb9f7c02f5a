/*
 * Passes the exchange's record, completed with its conversation id, to a weakly held delegate; the
 * normal path and the late-reply path share one method, and only the normal one closes the
 * chooser.
 */
#include "contacts/ChooseContactForwardViewController.h"

using platform::Value;

void ChooseContactForwardViewController::setDelegate(PassValueDelegate* delegate) {
    delegate_.reset(delegate);
}

PassValueDelegate* ChooseContactForwardViewController::delegate() const {
    return delegate_.get();
}

void ChooseContactForwardViewController::handOn(const Value& record,
                                                const std::string& msgGroupId) {
    handOnAfterLeaving(record, msgGroupId);
    close();
}

void ChooseContactForwardViewController::handOnAfterLeaving(const Value& record,
                                                            const std::string& msgGroupId) {
    Value completed = record;
    // The id goes into a copy; the caller's record stays unchanged.
    completed["msgGroupId"] = msgGroupId;
    if (auto* target = delegate()) target->passValue(completed);
}
