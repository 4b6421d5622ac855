#include "title_app.h"
#include "working_folder.h"

int main(int argc, char** argv)
{
    int exit_code = 0;
    if (answer_command_line(argc, argv, exit_code))
        return exit_code;
    // Before any file is touched: the working folder decides where.
    enter_working_folder();
    TitleApp app(argc, argv);
    return app.run();
}
