// The game's asset-database factory for track and car scenes, in its first
// form: constructed and destroyed with the application.
#pragma once

class CustomColladaFactory
{
public:
    bool m_flag = false;
};
