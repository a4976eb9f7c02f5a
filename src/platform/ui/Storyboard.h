#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <typeindex>
#include <vector>

#include "platform/ui/Object.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {

enum class SegueKind {
    Push,   // pushed on the source's navigation controller (presented when it has none)
    Modal,  // presented by the source
    Embed,  // a child controller in the source's view, made when the source's view loads
    Custom  // performed by a function
};

// One performance of a segue: what prepareForSegue is handed.
class StoryboardSegue : public Object {
  public:
    StoryboardSegue(std::string identifier, ViewController* source,
                    std::shared_ptr<ViewController> destination, SegueKind kind)
        : identifier_(std::move(identifier)),
          source_(source),
          destination_(std::move(destination)),
          kind_(kind) {}

    const std::string& identifier() const { return identifier_; }
    ViewController* sourceViewController() const { return source_; }
    const std::shared_ptr<ViewController>& destinationViewController() const {
        return destination_;
    }
    template <class T>
    std::shared_ptr<T> destination() const {
        return std::dynamic_pointer_cast<T>(destination_);
    }
    SegueKind kind() const { return kind_; }

  private:
    std::string identifier_;
    ViewController* source_;
    std::shared_ptr<ViewController> destination_;
    SegueKind kind_;
};

// Stands for a screen that is not built yet: its title is the one it was declared with and its
// one label its scene identifier, so the console shows which scene is on screen.
class PlaceholderViewController : public ViewController {
  public:
    PlaceholderViewController(std::string identifier, const std::string& title);
    void loadView() override;

  private:
    std::string identifier_;
};

// The scenes and segues of the application, registered in code: a scene is an identifier with a
// factory; a segue is registered for a source scene (or every controller of a class) under a
// name, with its kind and destination scene. Controllers made here know their storyboard and
// scene identifier. Unknown scenes and segues raise platform::Exception with the platform's
// name and reason, where the platform raised them.
class Storyboard : public Object, public std::enable_shared_from_this<Storyboard> {
  public:
    using Factory = std::function<std::shared_ptr<ViewController>()>;
    using Perform = std::function<void(StoryboardSegue&)>;

    explicit Storyboard(std::string name = "Main") : name_(std::move(name)) {}

    // The application's storyboard ("Main").
    static std::shared_ptr<Storyboard> main();
    static void setMain(std::shared_ptr<Storyboard> storyboard);
    const std::string& name() const { return name_; }

    void registerScene(const std::string& identifier, Factory factory);
    template <class T>
    void registerScene(const std::string& identifier) {
        registerScene(identifier, [] { return std::make_shared<T>(); });
    }
    // A scene whose screen is not built yet: a PlaceholderViewController titled `title`. Segues
    // to it work as to any scene; registering the real scene later replaces it.
    void registerPlaceholderScene(const std::string& identifier, const std::string& title);
    bool isPlaceholderScene(const std::string& identifier) const {
        return placeholders_.count(identifier) > 0;
    }
    // A navigation controller whose root controller is the scene `rootIdentifier`.
    void registerNavigationScene(const std::string& identifier, const std::string& rootIdentifier);
    // A tab bar controller with the scenes `tabIdentifiers` as its tabs.
    void registerTabBarScene(const std::string& identifier,
                             std::vector<std::string> tabIdentifiers);
    void setInitialScene(const std::string& identifier) { initialScene_ = identifier; }
    const std::optional<std::string>& initialScene() const { return initialScene_; }
    bool hasScene(const std::string& identifier) const { return scenes_.count(identifier) > 0; }
    // A scene that shows an address its opener gives before the view loads (a web page): how
    // a made controller of the scene takes the address.
    using TakeAddress = std::function<void(ViewController&, const std::string& address)>;
    void registerSceneAddress(const std::string& identifier, TakeAddress take) {
        sceneAddresses_[identifier] = std::move(take);
    }
    // False when the scene takes no address.
    bool giveAddress(const std::string& identifier, ViewController& controller,
                     const std::string& address) const {
        auto it = sceneAddresses_.find(identifier);
        if (it == sceneAddresses_.end()) return false;
        it->second(controller, address);
        return true;
    }

    void registerSegue(const std::string& sourceScene, const std::string& identifier,
                       SegueKind kind, const std::string& destinationScene);
    template <class Source>
    void registerSegueFromClass(const std::string& identifier, SegueKind kind,
                                const std::string& destinationScene) {
        classSegues_[{std::type_index(typeid(Source)), identifier}] =
            Segue{kind, destinationScene, nullptr, 0};
    }
    void registerCustomSegue(const std::string& sourceScene, const std::string& identifier,
                             const std::string& destinationScene, Perform perform);
    // An embed segue; the child's view goes into the source view's subview tagged `containerTag`
    // (the source's root view when 0).
    void registerEmbedSegue(const std::string& sourceScene, const std::string& identifier,
                            const std::string& destinationScene, long containerTag = 0);

    // Raises platform::Exception when there is no initial scene.
    std::shared_ptr<ViewController> instantiateInitialViewController();
    // Raises platform::Exception ("NSInvalidArgumentException") for an unknown identifier.
    std::shared_ptr<ViewController> instantiateViewControllerWithIdentifier(
        const std::string& identifier);

    bool hasSegue(const ViewController& source, const std::string& identifier) const;
    // Makes the destination, calls source.prepareForSegue(segue, sender), then the transition.
    // Raises platform::Exception ("NSInvalidArgumentException") when the source has no such segue.
    void performSegue(ViewController& source, const std::string& identifier, Object* sender);
    // Performs the embed segues of the source (when its view has loaded).
    void performEmbedSegues(ViewController& source);

  private:
    struct Segue {
        SegueKind kind = SegueKind::Push;
        std::string destination;
        Perform perform;
        long containerTag = 0;
    };
    const Segue* findSegue(const ViewController& source, const std::string& identifier) const;
    void embed(ViewController& source, const std::shared_ptr<ViewController>& child, long tag);

    std::string name_;
    std::map<std::string, Factory> scenes_;
    std::set<std::string> placeholders_;
    std::map<std::string, TakeAddress> sceneAddresses_;
    std::optional<std::string> initialScene_;
    std::map<std::pair<std::string, std::string>, Segue> sceneSegues_;
    std::map<std::pair<std::type_index, std::string>, Segue> classSegues_;
};

}  // namespace platform::ui
