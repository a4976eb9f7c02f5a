#pragma once

#include <memory>
#include <string>

#include "core/PassValueDelegate.h"
#include "platform/foundation/LifeToken.h"
#include "platform/ui/UI.h"

// A one-field editor presented by the conversation detail to rename the conversation: it starts
// with `defaultText`, hands a non-empty text back exactly as typed through passValue and closes;
// an empty text shows "请输入名称" and the editor stays. Cancel closes without an answer.
class OnlyOneEditViewController : public platform::ui::ViewController {
  public:
    static inline const std::string kSceneIdentifier = "editGroupNameVC";
    static inline const std::string kPageId = "onlyOneEdit.view";
    static inline const std::string kPageName = "会话名称页面";
    static inline const std::string kEmptyNameToast = "请输入名称";

    PassValueDelegate* delegate() const { return delegate_.get(); }
    void setDelegate(PassValueDelegate* delegate) { delegate_.reset(delegate); }
    const std::string& defaultText() const { return defaultText_; }
    void setDefaultText(std::string text) { defaultText_ = std::move(text); }
    const std::shared_ptr<platform::ui::TextField>& textField() const { return textField_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void save(platform::ui::Object* sender);
    void back(platform::ui::Object* sender);

  private:
    platform::WeakRef<PassValueDelegate> delegate_;
    std::string defaultText_;
    std::shared_ptr<platform::ui::TextField> textField_;
    std::shared_ptr<platform::ui::Button> saveButton_;
    std::shared_ptr<platform::ui::Button> backButton_;
};
