#pragma once

#include <string>

#include "contacts/ContactChooserViewController.h"

// The recipient chooser: opened by "ToChooseContact"; on a usable conversation id it opens the
// conversation screen by "ToSendMsg" with the hand-off record the exchange was made for, and
// after leaving the screen it takes itself out of its navigation stack, so that going back from
// the conversation returns to the screen that opened the chooser.
class ChooseContactViewController : public ContactChooserViewController {
  public:
    static inline const std::string kSceneIdentifier = "chooseContactVC";
    static inline const std::string kPageName = "选择联系人页面";
    static inline const std::string kPageId = "chooseContact.view";

    // The conversation id of the last usable exchange.
    const std::string& msgGroupId() const { return msgGroupId_; }

    void back(platform::ui::Object* sender) override;
    void viewDidDisappear(bool animated) override;
    void prepareForSegue(platform::ui::StoryboardSegue& segue,
                         platform::ui::Object* sender) override;

  protected:
    const std::string& pageName() const override { return kPageName; }
    const std::string& pageId() const override { return kPageId; }
    std::string failedDownloadRequestName() const override { return ""; }
    ConversationIdExchange::Kind exchangeKind() const override {
        return ConversationIdExchange::Kind::Recipient;
    }
    void handOn(const platform::Value& record, const std::string& msgGroupId) override;

  private:
    std::string msgGroupId_;
    platform::Value handOff_;
};
