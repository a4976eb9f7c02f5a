#pragma once

#include <string>

#include "contacts/ContactChooserViewController.h"
#include "core/PassValueDelegate.h"
#include "platform/foundation/LifeToken.h"

// The forward chooser: the first child of the "ToForward" container. On a usable conversation
// id it hands the hand-off record of that exchange, with "msgGroupId", to its delegate and
// closes; a reply that comes after it closed is handed over all the same. The delegate is not
// owned: a conversation screen that has gone receives nothing.
class ChooseContactForwardViewController : public ContactChooserViewController,
                                           public ForwardTextChooser {
  public:
    static inline const std::string kSceneIdentifier = "forwardVC";
    static inline const std::string kPageName = "选择联系人转发页面";
    static inline const std::string kPageId = "chooseContactForward.view";

    void setForwardText(const std::string& forwardText) override {
        ContactChooserViewController::setForwardText(forwardText);
    }
    void setDelegate(PassValueDelegate* delegate) override;
    // The delegate while it lives; nullptr once it has gone.
    PassValueDelegate* delegate() const;

  protected:
    const std::string& pageName() const override { return kPageName; }
    const std::string& pageId() const override { return kPageId; }
    std::string failedDownloadRequestName() const override { return "获取联系人列表"; }
    ConversationIdExchange::Kind exchangeKind() const override {
        return ConversationIdExchange::Kind::Forward;
    }
    void handOn(const platform::Value& record, const std::string& msgGroupId) override;
    // A reply after the chooser closed still reaches the conversation screen, while it lives.
    void handOnAfterLeaving(const platform::Value& record, const std::string& msgGroupId) override;

  private:
    platform::WeakRef<PassValueDelegate> delegate_;
};
