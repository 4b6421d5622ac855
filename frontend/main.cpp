#include "title_app.h"

int main(int argc, char** argv)
{
    TitleApp app(argc, argv);
    return app.run();
}
