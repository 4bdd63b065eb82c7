#include "screens/screen_images.hpp"

const std::uint8_t* const kImageCells[kImageCount] = {
    MenuImage, FormImage1, FormImage2,  FormImage3,   ViewerHeaderImage, AreasPage,
    RulesPage, NewsPage,   ContactPage, InternetPage, ClosingImage,
};
