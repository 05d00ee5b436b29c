#pragma once
// The owner change dialog as the dispatcher sees it: made on first use by the ui.

class KVRChangeOwnerPresenter {
public:
    virtual ~KVRChangeOwnerPresenter() = default;
    // Makes the dialog when missing, brings it to the front and refreshes it.
    virtual void showChangeOwnerView() {}
    // Refreshes the dialog when it exists.
    virtual void refresh() {}
};
