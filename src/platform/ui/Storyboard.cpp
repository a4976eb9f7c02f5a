/*
 * Turns registered scene identifiers into view controllers and registered segues into transitions
 * between them. Scenes are stored as factories, so navigation and tab bar scenes look up their
 * inner scenes only when instantiated, and the order of registration does not matter. A performed
 * segue is looked up by its source, its destination is instantiated, the source gets to prepare
 * it, and only then does the transition run. Embed segues take the same path, started together for
 * one source. The scene identifier stamped on a controller here is what later leads from it back
 * to its segues.
 */
#include "platform/ui/Storyboard.h"

#include "platform/foundation/Exception.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"

namespace platform::ui {

namespace {
// The slot is built on the first call, so it does not depend on the order in which static objects
// are initialized. It is returned by reference because setMain assigns through it.
std::shared_ptr<Storyboard>& mainSlot() {
    static std::shared_ptr<Storyboard> board = std::make_shared<Storyboard>("Main");
    return board;
}
}  // namespace

std::shared_ptr<Storyboard> Storyboard::main() {
    return mainSlot();
}

// Null puts a fresh, empty storyboard in the slot, so main() has one to return afterwards too.
// Controllers made by the replaced storyboard hold only a weak reference to it and do not keep it
// alive.
void Storyboard::setMain(std::shared_ptr<Storyboard> storyboard) {
    mainSlot() = storyboard ? std::move(storyboard) : std::make_shared<Storyboard>("Main");
}

PlaceholderViewController::PlaceholderViewController(std::string identifier,
                                                     const std::string& title)
    : identifier_(std::move(identifier)) {
    // Set now, not in viewDidLoad: a tab shows its title before its view loads.
    setTitle(title);
}

void PlaceholderViewController::loadView() {
    // The base call comes first: the label needs an existing view to be added to.
    ViewController::loadView();
    auto label = std::make_shared<Label>(Rect{20, 120, 335, 30});
    label->setText(identifier_);
    view()->addSubview(label);
}

// Registering an identifier again replaces its factory and drops its placeholder mark, which is
// how a real scene takes over from a placeholder.
void Storyboard::registerScene(const std::string& identifier, Factory factory) {
    placeholders_.erase(identifier);
    scenes_[identifier] = std::move(factory);
}

void Storyboard::registerPlaceholderScene(const std::string& identifier, const std::string& title) {
    registerScene(identifier, [identifier, title] {
        return std::make_shared<PlaceholderViewController>(identifier, title);
    });
    // Must follow registerScene, which erases the mark for this identifier.
    placeholders_.insert(identifier);
}

void Storyboard::registerNavigationScene(const std::string& identifier,
                                         const std::string& rootIdentifier) {
    // The lambda may hold a plain `this` because it is stored in this storyboard's own scene map.
    // An unknown root identifier raises when this scene is instantiated, not here.
    registerScene(identifier, [this, rootIdentifier] {
        return std::make_shared<NavigationController>(
            instantiateViewControllerWithIdentifier(rootIdentifier));
    });
}

void Storyboard::registerTabBarScene(const std::string& identifier,
                                     std::vector<std::string> tabIdentifiers) {
    // Every instantiation makes new tab controllers, in the order of the identifiers, and
    // setViewControllers then selects the first of them.
    registerScene(identifier, [this, tabIdentifiers] {
        auto tabs = std::make_shared<TabBarController>();
        std::vector<std::shared_ptr<ViewController>> list;
        for (const auto& id : tabIdentifiers)
            list.push_back(instantiateViewControllerWithIdentifier(id));
        tabs->setViewControllers(std::move(list));
        return tabs;
    });
}

void Storyboard::registerSegue(const std::string& sourceScene, const std::string& identifier,
                               SegueKind kind, const std::string& destinationScene) {
    // The key is the pair of source scene and segue name: different scenes can reuse a name, while
    // registering the same pair again overwrites the segue. Tag 0 means that an Embed segue
    // registered this way fills the source's root view.
    sceneSegues_[{sourceScene, identifier}] = Segue{kind, destinationScene, nullptr, 0};
}

void Storyboard::registerCustomSegue(const std::string& sourceScene, const std::string& identifier,
                                     const std::string& destinationScene, Perform perform) {
    sceneSegues_[{sourceScene, identifier}] =
        Segue{SegueKind::Custom, destinationScene, std::move(perform), 0};
}

void Storyboard::registerEmbedSegue(const std::string& sourceScene, const std::string& identifier,
                                    const std::string& destinationScene, long containerTag) {
    sceneSegues_[{sourceScene, identifier}] =
        Segue{SegueKind::Embed, destinationScene, nullptr, containerTag};
}

std::shared_ptr<ViewController> Storyboard::instantiateInitialViewController() {
    if (!initialScene_) {
        throw platform::Exception(
            "NSInvalidArgumentException",
            "Storyboard (" + description() + ") has no initial view controller");
    }
    // The initial scene is stored as a bare identifier, so one that was set but not registered
    // raises here, with the message for unknown scenes.
    return instantiateViewControllerWithIdentifier(*initialScene_);
}

std::shared_ptr<ViewController> Storyboard::instantiateViewControllerWithIdentifier(
    const std::string& identifier) {
    auto it = scenes_.find(identifier);
    // An empty factory is reported like an unknown scene; calling it would raise
    // std::bad_function_call instead.
    if (it == scenes_.end() || !it->second) {
        throw platform::Exception("NSInvalidArgumentException",
                                  "Storyboard (" + description() +
                                      ") doesn't contain a view controller with identifier '" +
                                      identifier + "'");
    }
    auto vc = it->second();
    if (vc) {
        // Stamped after the factory has returned, so a controller's constructor cannot rely on its
        // storyboard or scene identifier. Inner controllers of a navigation or tab bar scene went
        // through here themselves and carry their own identifiers.
        vc->storyboard_ = weak_from_this();
        vc->sceneIdentifier_ = identifier;
    }
    return vc;
}

const Storyboard::Segue* Storyboard::findSegue(const ViewController& source,
                                               const std::string& identifier) const {
    // A segue registered for the scene wins over one registered for the class. The class lookup
    // uses the exact dynamic type of the source, so a segue registered for a base class is not
    // found for a controller of a derived one.
    if (!source.storyboardIdentifier().empty()) {
        auto it = sceneSegues_.find({source.storyboardIdentifier(), identifier});
        if (it != sceneSegues_.end()) return &it->second;
    }
    auto it = classSegues_.find({std::type_index(typeid(source)), identifier});
    return it == classSegues_.end() ? nullptr : &it->second;
}

bool Storyboard::hasSegue(const ViewController& source, const std::string& identifier) const {
    return findSegue(source, identifier) != nullptr;
}

void Storyboard::embed(ViewController& source, const std::shared_ptr<ViewController>& child,
                       long tag) {
    auto root = source.view();
    std::shared_ptr<View> container = tag != 0 && root ? root->viewWithTag(tag) : root;
    // A tag that matches no view falls back to the root view.
    if (!container) container = root;
    // The child gets its parent before child->view() can load its view, and
    // didMoveToParentViewController comes once that view is in place.
    source.addChildViewController(child);
    auto v = child->view();
    v->setFrame(container->bounds());
    container->addSubview(v);
    child->didMoveToParentViewController(&source);
    // A source already on screen has begun its own appearance, so the child gets its pair of
    // appearance calls here.
    if (source.isVisible()) {
        child->beginAppearanceTransition(true, false);
        child->endAppearanceTransition();
    }
}

void Storyboard::performSegue(ViewController& source, const std::string& identifier,
                              Object* sender) {
    const Segue* found = findSegue(source, identifier);
    if (!found) {
        throw platform::Exception("NSInvalidArgumentException",
                                  "Receiver (" + source.description() +
                                      ") has no segue with identifier '" + identifier + "'");
    }
    const Segue segue = *found;  // the registry may change while the segue runs
    // Holds the source while prepareForSegue and the transition run, since either may release its
    // last other owner.
    auto keep = source.weak_from_this().lock();
    auto destination = instantiateViewControllerWithIdentifier(segue.destination);
    StoryboardSegue performed(identifier, &source, destination, segue.kind);
    // Runs before the transition, so the source can hand data to the destination before it is
    // shown.
    source.prepareForSegue(performed, sender);
    switch (segue.kind) {
        case SegueKind::Push:
            // Falls through three cases: the source's navigation controller, then the source
            // itself if it is one, else presentation.
            if (auto* nav = source.navigationController()) {
                nav->pushViewController(destination, true);
            } else if (auto* selfNav = dynamic_cast<NavigationController*>(&source)) {
                selfNav->pushViewController(destination, true);
            } else {
                source.presentViewController(destination, true);
            }
            break;
        case SegueKind::Modal:
            source.presentViewController(destination, true);
            break;
        case SegueKind::Embed:
            embed(source, destination, segue.containerTag);
            break;
        case SegueKind::Custom:
            // A Custom segue without a function ends after prepareForSegue.
            if (segue.perform) segue.perform(performed);
            break;
    }
}

void Storyboard::performEmbedSegues(ViewController& source) {
    if (source.storyboardIdentifier().empty()) return;
    std::vector<std::string> names;
    for (const auto& [key, segue] : sceneSegues_) {
        if (key.first == source.storyboardIdentifier() && segue.kind == SegueKind::Embed)
            names.push_back(key.second);
    }
    // The names were collected first because performSegue runs factories and prepareForSegue,
    // which may change the segue map. They run in alphabetical order with a null sender.
    for (const auto& name : names) performSegue(source, name, nullptr);
}

}  // namespace platform::ui
