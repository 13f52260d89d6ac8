#pragma once
// Real message boxes on the toolkit: installed by the application at start-up.

void InstallQtMessageBoxPresenter();
