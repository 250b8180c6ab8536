/*
 * Shows a popup for choosing a sample: categories and user folders at the left, the files of the
 * chosen one at the right. open() picks the category holding the current file, then starts two
 * background jobs, one listing files and one testing which user folders are reachable. Each job
 * works on copies and returns a function that delivers its result under a request number, so
 * results from outdated requests are dropped. Navigation changes category or subPath and then
 * calls rescan(); choosing a file leaves through onFileChosen. Hit testing and painting share the
 * same fixed coordinates, and folderOnline has to stay parallel to the saved folder list.
 */
#include "ui/views/SampleBrowser.h"

#include "core/TextConstants.h"
#include "platform/ExternalLauncher.h"
#include "platform/PlatformFolders.h"
#include "sound/SampleLibrary.h"
#include "ui/look/DrawingFunctions.h"
#include "ui/look/Palette.h"

#include <cmath>

namespace
{
// Used by both sideRowAt() and paintSideList(), so a folder row that is not drawn cannot be
// clicked either.
constexpr float sideListDividerY = 405.0f;

bool isSeparator (juce::juce_wchar c) { return c == '/' || c == '\\'; }

juce::String withoutTrailingSeparators (juce::String path)
{
    // Stops at one character, so the root "/" survives instead of becoming empty.
    while (path.length() > 1 && isSeparator (path.getLastCharacter()))
        path = path.dropLastCharacters (1);
    return path;
}

// Turns a path below a root into the folder steps leading to the file: "Kicks/Deep/a.wav" gives
// "Kicks" and "Deep", and "a.wav" gives no steps.
juce::StringArray relativeFolderParts (const juce::String& relativeFile)
{
    juce::StringArray parts;
    parts.addTokens (relativeFile, "/\\", "");
    parts.removeEmptyStrings (false);
    parts.removeString (".");
    // The last part is the file itself.
    if (! parts.isEmpty())
        parts.remove (parts.size() - 1);
    return parts;
}

// Only the width is scaled by s, so s = -1 mirrors the chevron to point left, as the back button
// uses it.
juce::Path chevronPath (float x, float y, float s)
{
    juce::Path p;
    p.startNewSubPath (x - 2.0f * s, y - 4.0f);
    p.lineTo (x + 2.0f * s, y);
    p.lineTo (x - 2.0f * s, y + 4.0f);
    return p;
}

void drawLine (juce::Graphics& g, float x1, float y1, float x2, float y2, float width)
{
    g.drawLine (x1, y1, x2, y2, width);
}
} // namespace

void drawChevron (juce::Graphics& g, float x, float y, float s, juce::Colour colour)
{
    g.setColour (colour);
    g.strokePath (chevronPath (x, y, s), juce::PathStrokeType (1.3f, juce::PathStrokeType::mitered));
}

SampleBrowser::SampleBrowser (JobRunner* runner)
    : sharedRunner (runner)
{
    // Without a runner from outside, the browser makes its own with two threads, so jobs() has
    // something to submit to.
    if (sharedRunner == nullptr)
        ownRunner = std::make_unique<JobRunner> (JobRunner::Mode::threads, 2);
    setWantsKeyboardFocus (true);
    savedLists.load();
    // One flag for each saved folder, taken as online until a folder test says otherwise.
    folderOnline.assign ((size_t) savedLists.folders.size(), true);
}

// Lets the caller choose how the browser's own runner works, instead of the threads mode that the
// other constructor falls back to.
SampleBrowser::SampleBrowser (JobRunner::Mode ownRunnerMode)
    : ownRunner (std::make_unique<JobRunner> (ownRunnerMode, 2))
{
    setWantsKeyboardFocus (true);
    savedLists.load();
    folderOnline.assign ((size_t) savedLists.folders.size(), true);
}

SampleBrowser::~SampleBrowser()
{
    // A listing that arrives late finds a newer number and is dropped.
    listingRequest.fetch_add (1);
    folderChooser.reset();
    if (sharedRunner != nullptr)
    {
        // The shared runner outlives this call and may carry other work, so only the browser's two
        // channels are cancelled.
        sharedRunner->cancel (listingChannel);
        sharedRunner->cancel (folderTestChannel);
    }
    // The own runner cancels its jobs and joins its threads here, before any member goes.
    ownRunner.reset();
}

juce::String SampleBrowser::categoryName (int index) const
{
    if (index == browserCategory::factory)
        return "Factory";
    if (index == browserCategory::favourites)
        return "Favorites";
    if (index == browserCategory::userImports)
        return "User Imports";

    const int n = index - browserCategory::firstFolder;
    if (n < 0 || n >= savedLists.folders.size())
        return {};

    // Shows a user folder by its last path part: "/Volumes/Kits/" becomes "Kits". For "/" nothing
    // is left after the separator, so the whole path is returned.
    const auto path = withoutTrailingSeparators (savedLists.folders[n]);
    int cut = -1;
    for (int i = path.length(); --i >= 0;)
    {
        if (isSeparator (path[i]))
        {
            cut = i;
            break;
        }
    }
    const auto last = path.substring (cut + 1);
    return last.isNotEmpty() ? last : path;
}

// Favourites and user imports have no single root, so they give an empty path, as does an index
// past the folder list.
juce::String SampleBrowser::rootPathOf (int index) const
{
    if (index == browserCategory::factory)
        return factorySoundsFolder().getFullPathName();
    const int n = index - browserCategory::firstFolder;
    if (n >= 0 && n < savedLists.folders.size())
        return savedLists.folders[n];
    return {};
}

namespace
{
/** True when file lies anywhere below folder, comparing letter case loosely (the paths a track
    remembers may have been typed on a system that ignores it); the rest below the folder is put
    in rest. An empty folder holds nothing. */
bool liesBelow (const juce::String& folderPath, const juce::String& file, juce::String& rest)
{
    const auto folder = withoutTrailingSeparators (folderPath);
    // The file must be longer than the folder plus a separator, which also makes reading file[n]
    // below valid.
    if (folder.isEmpty() || file.length() <= folder.length() + 1)
        return false;
    // After trimming, this is true only for a root made of a lone separator, which already
    // includes the character the other folders still need.
    const bool endsInSeparator = isSeparator (folder.getLastCharacter());
    const int n = folder.length();
    if (! file.substring (0, n).equalsIgnoreCase (folder))
        return false;
    // Requires a separator right after the folder name, so "/Kits2/a.wav" does not count as lying
    // in "/Kits".
    if (! endsInSeparator && ! isSeparator (file[n]))
        return false;
    rest = file.substring (endsInSeparator ? n : n + 1);
    return rest.isNotEmpty();
}
} // namespace

// Searches in the same order as open(): factory first, then user folders in list order, and the
// first match wins when folders are nested. It changes nothing, so paintSideList() can use it for
// its marker.
int SampleBrowser::holderOfCurrentFile() const
{
    if (currentFile.isEmpty())
        return -1;
    juce::String rest;
    if (liesBelow (rootPathOf (browserCategory::factory), currentFile, rest))
        return browserCategory::factory;
    for (int n = 0; n < savedLists.folders.size(); ++n)
        if (liesBelow (savedLists.folders[n], currentFile, rest))
            return browserCategory::firstFolder + n;
    return -1;
}

// On a match the browser moves to the folder that directly holds the current file; otherwise
// category and subPath stay untouched, so open() can try one root after another.
bool SampleBrowser::selectIfInside (const juce::String& folderPath, int folderCategory)
{
    juce::String rest;
    if (! liesBelow (folderPath, currentFile, rest))
        return false;
    category = folderCategory;
    subPath = relativeFolderParts (rest);
    return true;
}

void SampleBrowser::open (int slot, const juce::String& badge, const juce::String& name, const juce::String& currentFilePath)
{
    badgeText = badge;
    trackName = name;
    currentFile = currentFilePath;

    // Loaded before the search below, which has to run on the same folder list that the side list
    // will show.
    savedLists.load();

    category = browserCategory::factory;
    subPath.clear();

    if (currentFile.isNotEmpty())
    {
        bool found = selectIfInside (rootPathOf (browserCategory::factory), browserCategory::factory);
        for (int n = 0; ! found && n < savedLists.folders.size(); ++n)
            found = selectIfInside (savedLists.folders[n], browserCategory::firstFolder + n);
        // A file outside the factory folder and all user folders is looked for among the user
        // imports.
        if (! found)
        {
            category = browserCategory::userImports;
            subPath.clear();
        }
    }
    else if (juce::isPositiveAndBelow (slot, 6))
    {
        // With no current file, slots 0 to 5 start in their own factory folder; other slots start
        // at the factory root.
        subPath.add (slotFactoryFolderName (slot));
    }

    firstRow = 0;
    // Used up by the first listing that is delivered, so later navigation does not jump back to
    // the current file.
    scrollToCurrent = true;

    // Has to match the folder list in length before the test starts, because deliverFolderStatus()
    // drops flags of another length.
    folderOnline.assign ((size_t) savedLists.folders.size(), true);
    startFolderTest();

    rescan();

    setVisible (true);
    toFront (false);
}

void SampleBrowser::startFolderTest()
{
    // The number ties the result to this test; a later test raises it and the older result is then
    // ignored.
    const int request = ++folderCheckRequest;
    // The job gets its own copy of the paths, so it does not read savedLists while the browser
    // changes it.
    const auto paths = savedLists.folders;
    juce::Component::SafePointer<SampleBrowser> safe (this);

    jobs().submit (folderTestChannel, [safe, request, paths] (const JobRunner::Token& token) -> std::function<void()> {
        auto flags = checkFoldersOnline (paths, [&token] { return token.shouldStop(); });
        if (token.shouldStop())
            return {};
        // Only this returned function touches the browser, and it does nothing if the component
        // has been deleted. It is mutable so the flags can be moved out.
        return [safe, request, flags = std::move (flags)]() mutable {
            if (auto* b = safe.getComponent())
                b->deliverFolderStatus (request, std::move (flags));
        };
    });
}

// Only moves the marks for the current file; the listing, the category and the scroll position
// stay as they are.
void SampleBrowser::setCurrentFile (const juce::String& path)
{
    currentFile = path;
    repaint();
}

void SampleBrowser::rescan()
{
    // fetch_add returns the old value, so adding 1 gives the number just stored. It makes every
    // listing still under way outdated.
    const int request = listingRequest.fetch_add (1) + 1;

    // Old rows go at once, so they cannot be clicked under the new category, and the scanning flag
    // keeps the "no files" text away until a result is in.
    scanning = true;
    entries.clear();
    repaint();

    // Everything the job needs is copied here, since category and subPath may change while it
    // runs.
    const auto root = rootPathOf (category);
    const auto sub = subPath;
    // The favourites are copied only when they are what is being listed.
    const auto favourites = category == browserCategory::favourites ? savedLists.favourites : juce::StringArray();
    const int cat = category;
    juce::Component::SafePointer<SampleBrowser> safe (this);

    jobs().submit (listingChannel, [safe, request, cat, root, sub, favourites] (const JobRunner::Token& token) -> std::function<void()> {
        auto listing = scanBrowserCategory (cat, root, sub, favourites, [&token] { return token.shouldStop(); });
        if (token.shouldStop())
            return {};
        return [safe, request, listing = std::move (listing)]() mutable {
            if (auto* b = safe.getComponent())
                b->deliverBrowserScan (request, std::move (listing));
        };
    });
}

int SampleBrowser::greatestFirstRow() const
{
    const int count = (int) entries.size();
    // With 20 entries and 13 visible rows the last possible first row is 7; a list that fits gives
    // 0.
    return count >= visibleRows + 1 ? count - visibleRows : 0;
}

void SampleBrowser::deliverBrowserScan (int request, BrowserListing listing)
{
    // Another rescan() or the destructor has raised the number since this listing was requested.
    if (request != listingRequest.load())
        return;

    entries = std::move (listing.entries);
    offline = listing.offline;
    scanning = false;

    // The new listing may be shorter than the position kept from before.
    firstRow = juce::jlimit (0, greatestFirstRow(), firstRow);

    if (scrollToCurrent)
    {
        // Cleared even if the file is not found, so a later listing does not scroll by surprise.
        scrollToCurrent = false;
        for (size_t i = 0; i < entries.size(); ++i)
        {
            if (entries[i].path.equalsIgnoreCase (currentFile))
            {
                // Puts the file on the seventh visible row when the list allows it: index 20 gives
                // first row 14, while index 3 would give -3 and is limited to 0.
                firstRow = juce::jlimit (0, greatestFirstRow(), (int) i - 6);
                break;
            }
        }
    }
    repaint();
}

void SampleBrowser::deliverFolderStatus (int request, std::vector<bool> flags)
{
    // A folder added or removed meanwhile makes the flags belong to another list.
    if (request != folderCheckRequest || flags.size() != folderOnline.size())
        return;
    folderOnline = std::move (flags);
    repaint();
}

void SampleBrowser::openFolderChooser()
{
    const juce::String title ("Add a folder of samples");
    auto start = zembrit::platform::musicFolder();
    if (start.getFullPathName().isEmpty())
        start = juce::File();

    // When this hook is set it replaces the system dialog, and no FileChooser is made.
    if (launchFolderChooser != nullptr)
    {
        launchFolderChooser (title, start);
        return;
    }

    // Kept in a member because the dialog runs asynchronously and the chooser must live on after
    // this method returns.
    folderChooser = std::make_unique<juce::FileChooser> (title, start, juce::String());
    juce::Component::SafePointer<SampleBrowser> safe (this);
    folderChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                                [safe] (const juce::FileChooser& chooser) {
                                    if (auto* b = safe.getComponent())
                                        b->addChosenFolder (chooser.getResult());
                                });
}

void SampleBrowser::addChosenFolder (const juce::File& chosen)
{
    const auto path = chosen.getFullPathName();
    // A cancelled dialog gives an empty file, which is ignored.
    if (path.isEmpty())
        return;

    // A folder already in the list is not added twice, but it is still selected below.
    if (! savedLists.folders.contains (path))
    {
        savedLists.folders.add (path);
        // Added together with the folder to keep both lists the same length; the new folder counts
        // as online.
        folderOnline.push_back (true);
        savedLists.save();
    }
    selectCategory (browserCategory::firstFolder + savedLists.folders.indexOf (path));
}

void SampleBrowser::selectCategory (int newCategory)
{
    category = newCategory;
    // The steps belong to the previous root and would point to the wrong place under the new one.
    subPath.clear();
    firstRow = 0;
    rescan();
}

void SampleBrowser::close()
{
    // Closing only hides the component; jobs are not cancelled here and can still deliver into it.
    setVisible (false);
    if (onClosed != nullptr)
        onClosed();
}

float SampleBrowser::sideRowY (int cat)
{
    if (cat == browserCategory::factory)
        return 125.0f;
    if (cat == browserCategory::favourites)
        return 149.0f;
    if (cat == browserCategory::userImports)
        return 173.0f;
    // User folders start at 223, below the "FOLDERS" caption, and take 24 units each, so the
    // second one is at 247.
    if (cat >= browserCategory::firstFolder)
        return 223.0f + 24.0f * (float) (cat - browserCategory::firstFolder);
    return -1.0f;
}

int SampleBrowser::sideRowAt (juce::Point<float> p) const
{
    if (p.x < 24.0f || p.x >= 174.0f)
        return -1;
    for (int cat : { browserCategory::factory, browserCategory::favourites, browserCategory::userImports })
        if (p.y >= sideRowY (cat) && p.y < sideRowY (cat) + 24.0f)
            return cat;

    const float top = sideRowY (browserCategory::firstFolder);
    if (p.y < top)
        return -1;
    // For y = 250 this is floor (27 / 24) = 1, the second folder. The check below lets seven
    // folders through: the seventh ends at 391, an eighth would end at 415, past the divider.
    const int n = (int) std::floor ((p.y - top) / 24.0f);
    const int cat = browserCategory::firstFolder + n;
    // The side list does not scroll: rows that would reach past its divider are not shown.
    if (n < savedLists.folders.size() && sideRowY (cat) + 24.0f <= sideListDividerY)
        return cat;
    return -1;
}

int SampleBrowser::rowAt (juce::Point<float> p) const
{
    if (p.x < 175.0f || p.x >= 566.0f || p.y < 125.0f || p.y >= 437.0f)
        return -1;
    // Turns the visible row into an index in the whole list: y = 150 with firstRow 5 gives 6.
    const int index = firstRow + (int) std::floor ((p.y - 125.0f) / 24.0f);
    // The strip from x = 558 on belongs to the scroll bar, and the space below a short list holds
    // no row.
    if (index < (int) entries.size() && p.x < 558.0f)
        return index;
    return -1;
}

void SampleBrowser::updateHover (juce::Point<float> p)
{
    // Kinds are 0 for nothing, 1 close, 2 back, 3 add folder, 4 side row and 5 file row; index has
    // a meaning only for the last two. The paint methods compare against these numbers.
    int kind = 0, index = -1;
    bool onRemove = false;

    if (closeBox().contains (p))
        kind = 1;
    else if (backBox().contains (p))
        kind = 2;
    else if (addFolderBox().contains (p))
        kind = 3;
    else if (const int cat = sideRowAt (p); cat >= 0)
    {
        kind = 4;
        index = cat;
        // The last part of a user folder's row, from x = 150, is its remove cross. mouseDown()
        // uses the same limit.
        onRemove = onUserFolder (cat) && p.x >= 150.0f;
    }
    else if (const int row = rowAt (p); row >= 0)
    {
        kind = 5;
        index = row;
    }

    // The magnifier lights while the mouse is inside its box, so moving along a hovered row
    // in or out of that box repaints too.
    bool onReveal = false;
    if (kind == 5)
    {
        // The boxes for star and magnifier are placed by the row's middle, and rowTop() takes the
        // position on screen, not the index in the list.
        const float c = rowTop (index - firstRow) + 12.0f;
        onReveal = revealBox (c).contains (p);
    }

    // Stored even when nothing else changes, because paintRows() tests it against the magnifier's
    // box.
    hoverPoint = p;
    // Repaints only when something visible changes, not on every mouse movement.
    if (kind != hoverKind || index != hoverIndex || onRemove != hoverOnRemove || onReveal != hoverOnReveal)
    {
        hoverKind = kind;
        hoverIndex = index;
        hoverOnRemove = onRemove;
        hoverOnReveal = onReveal;
        repaint();
    }
}

void SampleBrowser::mouseMove (const juce::MouseEvent& e) { updateHover (e.position); }

void SampleBrowser::mouseExit (const juce::MouseEvent&)
{
    hoverKind = 0;
    hoverIndex = -1;
    hoverOnReveal = false;
    hoverPoint = { -1.0f, -1.0f };
    repaint();
}

void SampleBrowser::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.position;
    // A click on the dimmed area around the card closes the browser just like the cross.
    if (! cardBounds().contains (p) || closeBox().contains (p))
    {
        close();
        return;
    }

    // Needed for the arrow keys and Escape to reach keyPressed().
    grabKeyboardFocus();

    if (addFolderBox().contains (p))
    {
        openFolderChooser();
        return;
    }

    // At the root of a category there is no step to remove, so the click falls through to the
    // tests below.
    if (backBox().contains (p) && ! subPath.isEmpty())
    {
        subPath.remove (subPath.size() - 1);
        firstRow = 0;
        rescan();
        return;
    }

    if (const int cat = sideRowAt (p); cat >= 0)
    {
        if (onUserFolder (cat) && p.x >= 150.0f)
        {
            const int n = cat - browserCategory::firstFolder;
            savedLists.folders.remove (n);
            // Erased at the same index as the folder, so the remaining flags still belong to their
            // folders.
            if (n < (int) folderOnline.size())
                folderOnline.erase (folderOnline.begin() + n);
            savedLists.save();

            // Removing the folder being listed falls back to the factory sounds. Removing one
            // above it shifts the indices: with the third folder listed and the first removed, the
            // category drops by one and the listing stays valid without a rescan.
            if (category == cat)
            {
                selectCategory (browserCategory::factory);
            }
            else if (cat < category)
            {
                // The listed folder moved up one place in the list; keep showing it.
                --category;
            }
            repaint();
        }
        else
        {
            selectCategory (cat);
        }
        return;
    }

    const int row = rowAt (p);
    // A single click does nothing on a folder row; folders open in mouseDoubleClick().
    if (row < 0 || entries[(size_t) row].isFolder)
        return;

    // A copy, because rescan() clears entries while this method is still running.
    const auto entry = entries[(size_t) row];
    const float c = rowTop (row - firstRow) + 12.0f;

    // Tested before the missing check, so a favourite whose file is gone can still be unstarred.
    if (starBox (c).contains (p))
    {
        savedLists.toggleFavourite (entry.path);
        // Here the change alters the listing itself, not just the star's look.
        if (category == browserCategory::favourites)
            rescan();
        repaint();
        return;
    }
    if (entry.missing)
        return;

    // Handled before the file is chosen, so clicking the magnifier does not also load the sample.
    if (revealBox (c).contains (p))
    {
        zembrit::platform::ExternalLauncher::current().revealInFileManager (browsableFile (entry.path));
        return;
    }

    // The mark is set before the callback runs, so code called from there already sees the new
    // current file.
    currentFile = entry.path;
    repaint();
    if (onFileChosen != nullptr)
        onFileChosen (browsableFile (entry.path));
}

void SampleBrowser::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto p = e.position;
    const int row = rowAt (p);
    if (row < 0)
        return;

    const auto entry = entries[(size_t) row];
    if (entry.isFolder)
    {
        // Going one level deeper only adds a step; rescan() then lists root and steps together.
        subPath.add (entry.name);
        firstRow = 0;
        rescan();
        return;
    }

    const float c = rowTop (row - firstRow) + 12.0f;
    // Two quick clicks on the star or the magnifier must not close the browser, nor must a missing
    // file.
    if (entry.missing || starBox (c).contains (p) || revealBox (c).contains (p))
        return;
    // The file itself was already chosen by mouseDown(), so only closing is left.
    close();
}

void SampleBrowser::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const auto p = e.position;
    if (! fileListBounds().contains (p) || wheel.deltaY == 0.0f)
        return;
    // Only the wheel's direction counts: each event moves one row, whatever the size of deltaY.
    firstRow = juce::jlimit (0, greatestFirstRow(), firstRow + (wheel.deltaY > 0.0f ? -1 : 1));
    // The rows moved under a still mouse, so the row below it has to be found again.
    updateHover (p);
    repaint();
}

bool SampleBrowser::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        // Escape together with Shift, Ctrl or Alt is left for others to handle.
        if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
            return false;
        close();
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::upKey || key.getKeyCode() == juce::KeyPress::downKey)
    {
        walkToPlayable (key.getKeyCode() == juce::KeyPress::downKey ? 1 : -1);
        // The arrow keys count as handled even when there is no further file to go to.
        return true;
    }
    return false;
}

// Moves the choice to the next or previous file that can be played and reports it like a click. It
// searches only the listed entries.
void SampleBrowser::walkToPlayable (int direction)
{
    const int count = (int) entries.size();
    int current = -1;
    for (int i = 0; i < count; ++i)
    {
        if (! entries[(size_t) i].isFolder && entries[(size_t) i].path.equalsIgnoreCase (currentFile))
        {
            current = i;
            break;
        }
    }

    // If the current file is not in this listing, down starts at the first entry and up at the
    // last.
    int i = current >= 0 ? current + direction : (direction > 0 ? 0 : count - 1);
    // Steps over folders and missing files, as neither can be chosen.
    while (i >= 0 && i < count && (entries[(size_t) i].isFolder || entries[(size_t) i].missing))
        i += direction;
    // There is no wrapping: at either end the current file stays as it is and nothing is reported.
    if (i < 0 || i >= count)
        return;

    currentFile = entries[(size_t) i].path;
    if (i < firstRow)
        firstRow = i;
    // Scrolls just far enough to make the file the last visible row: with 13 rows, index 13 gives
    // first row 1.
    if (i >= firstRow + visibleRows)
        firstRow = juce::jmin (i - (visibleRows - 1), greatestFirstRow());
    repaint();
    if (onFileChosen != nullptr)
        onFileChosen (browsableFile (currentFile));
}

bool SampleBrowser::isOfflineFolder (int cat) const
{
    const int n = cat - browserCategory::firstFolder;
    // A category without a flag, such as the factory sounds, counts as online.
    return n >= 0 && n < (int) folderOnline.size() && ! folderOnline[(size_t) n];
}

int SampleBrowser::fileCount() const
{
    int n = 0;
    // Missing files are counted too; only folder rows are left out.
    for (const auto& e : entries)
        if (! e.isFolder)
            ++n;
    return n;
}

juce::String SampleBrowser::titleText() const
{
    juce::StringArray parts (categoryName (category));
    parts.addArray (subPath);
    // In the factory folder "Kicks" this gives "FACTORY  /  KICKS".
    return parts.joinIntoString ("  /  ").toUpperCase();
}

juce::String SampleBrowser::subtitleText() const
{
    juce::String description;
    if (category == browserCategory::favourites)
        description = "Starred samples, from anywhere";
    else if (category == browserCategory::userImports)
        description = "The last 50 samples you dropped in";
    else
    {
        juce::StringArray parts (category == browserCategory::factory ? juce::String ("Zembrit factory sounds")
                                                                      : rootPathOf (category));
        parts.addArray (subPath);
        description = parts.joinIntoString ("/");
    }
    // entries is empty during a scan, so a count would wrongly read "0 files".
    if (scanning)
        return description;
    const int n = fileCount();
    return juce::String (n) + (n == 1 ? " file" : " files") + "  " + zembrit::text::middleDot() + "  " + description;
}

juce::Rectangle<float> SampleBrowser::scrollThumb() const
{
    const int count = (int) entries.size();
    // Also guards the division below, where count - visibleRows would be zero.
    if (count <= visibleRows)
        return {};
    // The thumb's share of the 304 unit track equals the visible share of the list: 3952 is 304 x
    // 13, so 26 entries give 152. The minimum of 14 keeps it visible in long lists.
    const float h = juce::jmax (3952.0f / (float) count, 14.0f);
    // The thumb travels over what the track leaves free: with 26 entries the last position is 129
    // + 152 = 281, and its end meets the track's end at 433.
    const float y = 129.0f + (float) firstRow / (float) (count - visibleRows) * (304.0f - h);
    return { 561.0f, y, 3.0f, h };
}

void SampleBrowser::paint (juce::Graphics& g)
{
    using juce::Justification;
    const auto ink = inkColour();

    dimArea (g, getLocalBounds().toFloat());
    drawPopupCard (g, cardBounds());

    // Badge and track name.
    g.setColour (brightInkColour());
    g.fillRoundedRectangle (46.0f, 87.0f, 18.0f, 18.0f, 4.0f);
    g.setColour (juce::Colour (0xff101214));
    g.setFont (titleFont (12.0f));
    g.drawText (badgeText, juce::Rectangle<float> (46.0f, 87.0f, 18.0f, 18.0f), Justification::centred, false);

    const auto nameFont = uiFont (17.0f);
    g.setColour (brightInkColour());
    g.setFont (nameFont);
    g.drawText (fitWithEllipsis (nameFont, trackName.toUpperCase(), 96.0f),
                juce::Rectangle<float> (70.0f, 73.0f, 100.0f, 46.0f), Justification::centredLeft, false);

    // Back button.
    if (! subPath.isEmpty())
    {
        const bool hot = hoverKind == 2;
        if (hot)
        {
            g.setColour (withAlphaFraction (juce::Colours::white, 0.055f));
            g.fillRoundedRectangle (backBox(), 5.0f);
        }
        drawChevron (g, 186.0f, 89.0f, -1.0f, withAlphaFraction (ink, hot ? 1.0f : 0.86f));
    }

    // Title and subtitle.
    const auto titleFontUsed = uiFont (12.0f);
    g.setFont (titleFontUsed);
    g.setColour (ink);
    g.drawText (fitWithEllipsis (titleFontUsed, titleText(), 341.0f),
                juce::Rectangle<float> (197.0f, 81.0f, 341.0f, 16.0f), Justification::centredLeft, false);

    const auto subtitleFont = uiFont (9.0f);
    g.setFont (subtitleFont);
    g.setColour (withAlphaFraction (ink, 0.55f));
    g.drawText (fitWithEllipsis (subtitleFont, subtitleText(), 341.0f),
                juce::Rectangle<float> (197.0f, 98.0f, 341.0f, 12.0f), Justification::centredLeft, false);

    // Close cross.
    g.setColour (withAlphaFraction (ink, hoverKind == 1 ? 1.0f : 0.86f));
    drawLine (g, 553.0f, 88.0f, 563.0f, 98.0f, 1.4f);
    drawLine (g, 553.0f, 98.0f, 563.0f, 88.0f, 1.4f);

    drawRowDivider (g, 36.0f, 564.0f, 119.0f);
    g.setColour (withAlphaFraction (juce::Colours::white, 0.06f));
    g.fillRect (174.0f, 127.0f, 1.0f, 312.0f);

    paintSideList (g);

    if (entries.empty())
    {
        // While a scan runs the area stays blank, so the "nothing here" text does not flash at
        // each change of folder.
        if (! scanning)
            paintEmpty (g);
    }
    else
    {
        paintRows (g);
    }
}

void SampleBrowser::paintSideList (juce::Graphics& g)
{
    using juce::Justification;
    const auto ink = inkColour();
    // The dot marks where the current file lies, which can differ from the category being listed.
    const int holder = holderOfCurrentFile();

    drawCaption (g, { 46.0f, 203.0f, 120.0f, 16.0f }, "FOLDERS", Justification::centredLeft);

    std::vector<int> rows { browserCategory::factory, browserCategory::favourites, browserCategory::userImports };
    for (int n = 0; n < savedLists.folders.size(); ++n)
    {
        const int cat = browserCategory::firstFolder + n;
        // The same limit as in sideRowAt(); rows only get lower from here, so the loop can stop.
        if (sideRowY (cat) + 24.0f > sideListDividerY)
            break;
        rows.push_back (cat);
    }

    const auto font = uiFont (12.0f);
    for (int cat : rows)
    {
        const float y = sideRowY (cat);
        const bool isFolder = onUserFolder (cat);
        const bool off = isOfflineFolder (cat);
        const bool hovered = hoverKind == 4 && hoverIndex == cat;
        const bool listed = cat == category;

        if (listed || hovered)
        {
            g.setColour (withAlphaFraction (juce::Colours::white, listed ? 0.08f : 0.055f));
            g.fillRoundedRectangle (28.0f, y + 1.0f, 142.0f, 22.0f, 5.0f);
        }
        if (cat == holder)
        {
            g.setColour (accentColour());
            g.fillEllipse (36.0f, y + 10.0f, 4.0f, 4.0f);
        }

        // A hovered folder's name ends at 46 + 104 = 150, where the remove zone begins. The cross
        // takes the place of "OFFLINE", so hovering is tested first.
        const float width = (hovered && isFolder) ? 104.0f : (off ? 84.0f : 120.0f);
        g.setColour (off ? withAlphaFraction (ink, 0.4f)
                         : ((listed || hovered) ? brightInkColour() : withAlphaFraction (ink, 0.86f)));
        g.setFont (font);
        g.drawText (fitWithEllipsis (font, categoryName (cat), width), juce::Rectangle<float> (46.0f, y, width, 24.0f),
                    Justification::centredLeft, false);

        if (hovered && isFolder)
        {
            g.setColour (withAlphaFraction (ink, hoverOnRemove ? 1.0f : 0.45f));
            drawLine (g, 155.0f, y + 9.0f, 161.0f, y + 15.0f, 1.2f);
            drawLine (g, 155.0f, y + 15.0f, 161.0f, y + 9.0f, 1.2f);
        }
        else if (off)
        {
            g.setFont (uiFont (9.0f));
            g.setColour (withAlphaFraction (ink, 0.4f));
            g.drawText ("OFFLINE", juce::Rectangle<float> (124.0f, y, 42.0f, 24.0f), Justification::centredRight, false);
        }
    }

    drawRowDivider (g, 36.0f, 162.0f, sideListDividerY);
    drawListText (g, { 46.0f, 411.0f, 120.0f, 24.0f }, "+ ADD FOLDER", hoverKind == 3 ? 1.0f : 0.0f,
                  Justification::centredLeft);
}

void SampleBrowser::paintEmpty (juce::Graphics& g)
{
    const char* title = "NO AUDIO FILES HERE";
    const char* sentence = "Drop files or folders anywhere to add them";
    // An unreachable folder is reported first, since its empty listing says nothing about its
    // contents.
    if (offline)
    {
        title = "DRIVE NOT CONNECTED";
        sentence = "Plug it in and this folder comes back";
    }
    else if (category == browserCategory::favourites)
    {
        title = "NO FAVORITES YET";
        sentence = "Click a sample's star to keep it here";
    }
    else if (category == browserCategory::userImports)
    {
        title = "NO USER IMPORTS YET";
        sentence = "Drop a sample anywhere on Zembrit";
    }

    g.setFont (uiFont (12.0f));
    g.setColour (withAlphaFraction (inkColour(), 0.62f));
    g.drawText (title, juce::Rectangle<float> (175.0f, 263.0f, 391.0f, 16.0f), juce::Justification::centred, false);
    g.setFont (uiFont (10.0f));
    g.setColour (withAlphaFraction (inkColour(), 0.48f));
    g.drawText (sentence, juce::Rectangle<float> (175.0f, 282.0f, 391.0f, 14.0f), juce::Justification::centred, false);
}

void SampleBrowser::paintRows (juce::Graphics& g)
{
    using juce::Justification;
    const auto ink = inkColour();
    const auto labelFont = uiFont (9.0f);
    const auto nameFont = uiFont (12.0f);
    const int count = (int) entries.size();

    juce::Graphics::ScopedSaveState saved (g);
    // Keeps the rows inside the list area; the saved state lifts the clip again at the end.
    g.reduceClipRegion (fileListBounds().toNearestInt());

    const int last = juce::jmin (count - 1, firstRow + visibleRows - 1);
    for (int i = firstRow; i <= last; ++i)
    {
        const auto& entry = entries[(size_t) i];
        const float y = rowTop (i - firstRow);
        const float c = y + 12.0f;
        const bool hovered = hoverKind == 5 && hoverIndex == i;

        if (entry.isFolder)
        {
            juce::Colour text = withAlphaFraction (ink, 0.86f);
            if (hovered)
            {
                g.setColour (withAlphaFraction (juce::Colours::white, 0.055f));
                g.fillRoundedRectangle (179.0f, y + 1.0f, 375.0f, 22.0f, 5.0f);
                text = brightInkColour();
            }
            juce::Path icon;
            icon.startNewSubPath (184.0f, c + 4.5f);
            icon.lineTo (184.0f, c - 4.5f);
            icon.lineTo (188.0f, c - 4.5f);
            icon.lineTo (189.5f, c - 3.0f);
            icon.lineTo (195.0f, c - 3.0f);
            icon.lineTo (195.0f, c + 4.5f);
            icon.closeSubPath();
            g.setColour (text.withMultipliedAlpha (0.7f));
            g.strokePath (icon, juce::PathStrokeType (1.1f));

            g.setColour (text);
            g.setFont (nameFont);
            g.drawText (fitWithEllipsis (nameFont, entry.name, 327.0f), juce::Rectangle<float> (201.0f, y, 327.0f, 24.0f),
                        Justification::centredLeft, false);
            drawChevron (g, 542.0f, c, 1.0f, withAlphaFraction (ink, hovered ? 0.7f : 0.3f));
            continue;
        }

        // The label's box also fits "OFFLINE", which stands in its place for a missing file.
        float w = 0.0f;
        if (entry.folderLabel.isNotEmpty())
        {
            auto labelWidth = textWidth (labelFont, entry.folderLabel);
            if (entry.missing)
                labelWidth = juce::jmax (labelWidth, textWidth (labelFont, "OFFLINE"));
            // Zero when there is no label, so the name can use that room.
            w = std::floor (labelWidth) + 10.0f;
        }

        // The last value is the room kept free at the right: w + 50 from the row's end at 558 is
        // 508 - w, exactly where the label's box starts.
        drawMenuRow (g, { 175.0f, y, 383.0f, 24.0f }, entry.name, hovered ? 1.0f : 0.0f,
                     entry.path.equalsIgnoreCase (currentFile), ! entry.missing, w + 50.0f);

        if (entry.folderLabel.isNotEmpty())
        {
            g.setFont (labelFont);
            g.setColour (withAlphaFraction (ink, entry.missing ? 0.35f : 0.55f));
            g.drawText (entry.missing ? juce::String ("OFFLINE") : entry.folderLabel,
                        juce::Rectangle<float> (508.0f - w, y, w, 24.0f), Justification::centredRight, false);
        }

        if (! entry.missing)
        {
            const float alpha = hovered ? (revealBox (c).contains (hoverPoint) ? 0.85f : 0.35f) : 0.16f;
            juce::Path magnifier;
            magnifier.addEllipse (516.0f, c - 5.0f, 8.0f, 8.0f);
            // The handle starts on the lens's rim: its centre is at 520, c - 1 with radius 4, and
            // the 45 degree point lies 2.8284 further right and down.
            magnifier.startNewSubPath (522.8284f, c + 1.828427f);
            magnifier.lineTo (526.5f, c + 5.5f);
            g.setColour (withAlphaFraction (ink, alpha));
            g.strokePath (magnifier, juce::PathStrokeType (1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }

        juce::Path star;
        for (int k = 0; k < 10; ++k)
        {
            // Ten points, 36 degrees apart, begin straight up at -90 degrees; even ones lie on the
            // outer radius and odd ones on the inner, which gives five tips.
            const float angle = ((float) k / 5.0f - 0.5f) * juce::MathConstants<float>::pi;
            const float r = (k % 2 == 0) ? 6.0f : 2.52f;
            const juce::Point<float> pt (541.0f + r * std::cos (angle), c + r * std::sin (angle));
            if (k == 0)
                star.startNewSubPath (pt);
            else
                star.lineTo (pt);
        }
        star.closeSubPath();
        if (savedLists.isFavourite (entry.path))
        {
            g.setColour (amberColour());
            g.fillPath (star);
        }
        else
        {
            g.setColour (withAlphaFraction (ink, hovered ? 0.35f : 0.16f));
            g.strokePath (star, juce::PathStrokeType (1.0f));
        }
    }

    // The same condition under which scrollThumb() returns a real rectangle.
    if (count > visibleRows)
    {
        g.setColour (withAlphaFraction (juce::Colours::white, 0.05f));
        g.fillRoundedRectangle (561.0f, 129.0f, 3.0f, 304.0f, 1.5f);
        g.setColour (withAlphaFraction (juce::Colours::white, 0.25f));
        g.fillRoundedRectangle (scrollThumb(), 1.5f);
    }
}
