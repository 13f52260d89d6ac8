#pragma once
// The skin record read from config.xml: images, positions, colours and addresses of the
// login and update windows.

struct SkinConfig {
};
