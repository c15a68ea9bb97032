<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="zh_CN">
<context>
    <name>AboutSettings</name>
    <message>
        <source>关于</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>版本信息</source>
        <translation>版本信息</translation>
    </message>
    <message>
        <source>当前版本</source>
        <translation>当前版本</translation>
    </message>
</context>
<context>
    <name>AccentCircleButton</name>
    <message>
        <source>使用你的系统强调色</source>
        <translation>使用你的系统强调色</translation>
    </message>
</context>
<context>
    <name>AdvancedSettings</name>
    <message>
        <source>高级</source>
        <translation>高级</translation>
    </message>
    <message>
        <source>强调色</source>
        <translation>强调色</translation>
    </message>
    <message>
        <source>在系统强调色和自定义颜色之间选择</source>
        <translation>在系统强调色和自定义颜色之间选择</translation>
    </message>
    <message>
        <source>系统</source>
        <translation>系统</translation>
    </message>
    <message>
        <source>自定义</source>
        <translation>自定义</translation>
    </message>
    <message>
        <source>使用系统强调色</source>
        <translation>使用系统强调色</translation>
    </message>
    <message>
        <source>你的系统强调色</source>
        <translation>你的系统强调色</translation>
    </message>
    <message>
        <source>颜色预设</source>
        <translation>颜色预设</translation>
    </message>
    <message>
        <source>选择颜色</source>
        <translation>选择颜色</translation>
    </message>
    <message>
        <source>选择任意颜色</source>
        <translation>选择任意颜色</translation>
    </message>
    <message>
        <source>窗口外观</source>
        <translation>窗口外观</translation>
    </message>
    <message>
        <source>启用窗口阴影</source>
        <translation>启用窗口阴影</translation>
    </message>
    <message>
        <source>圆角缩放</source>
        <translation>圆角缩放</translation>
    </message>
    <message>
        <source>应用图标</source>
        <translation>应用图标</translation>
    </message>
    <message>
        <source>窗口行为</source>
        <translation>窗口行为</translation>
    </message>
    <message>
        <source>扩展悬停区域</source>
        <translation>扩展悬停区域</translation>
    </message>
    <message>
        <source>隐藏标题栏</source>
        <translation>隐藏标题栏</translation>
    </message>
    <message>
        <source>在锁屏上显示灵动岛</source>
        <translation>在锁屏上显示灵动岛</translation>
    </message>
    <message>
        <source>录屏时隐藏</source>
        <translation>录屏时隐藏</translation>
    </message>
    <message>
        <source>在 X11 桌面上，窗口无法避开录屏和截图。</source>
        <translation>在 X11 桌面上，窗口无法避开录屏和截图。</translation>
    </message>
    <message>
        <source>在 X11 桌面上，锁屏程序会盖住所有窗口，灵动岛无法显示在锁屏上。</source>
        <translation>在 X11 桌面上，锁屏程序会盖住所有窗口，灵动岛无法显示在锁屏上。</translation>
    </message>
</context>
<context>
    <name>AppChooserDialog</name>
    <message>
        <source>Choose Application</source>
        <translation>选择应用</translation>
    </message>
    <message>
        <source>Choose an application to open the document &quot;%1&quot;.</source>
        <translation>选择用来打开文稿“%1”的应用。</translation>
    </message>
    <message>
        <source>Enable:</source>
        <translation>启用：</translation>
    </message>
    <message>
        <source>Recommended Applications</source>
        <translation>推荐的应用</translation>
    </message>
    <message>
        <source>All Applications</source>
        <translation>所有应用</translation>
    </message>
    <message>
        <source>Always Open With</source>
        <translation>始终以此方式打开</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>打开</translation>
    </message>
</context>
<context>
    <name>AppearanceSettings</name>
    <message>
        <source>白色</source>
        <translation>白色</translation>
    </message>
    <message>
        <source>匹配专辑封面</source>
        <translation>匹配专辑封面</translation>
    </message>
    <message>
        <source>强调色</source>
        <translation>强调色</translation>
    </message>
    <message>
        <source>外观</source>
        <translation>外观</translation>
    </message>
    <message>
        <source>通用</source>
        <translation>通用</translation>
    </message>
    <message>
        <source>始终显示标签页</source>
        <translation>始终显示标签页</translation>
    </message>
    <message>
        <source>在灵动岛上显示设置图标</source>
        <translation>在灵动岛上显示设置图标</translation>
    </message>
    <message>
        <source>显示固定按钮（图钉）</source>
        <translation>显示固定按钮（图钉）</translation>
    </message>
    <message>
        <source>媒体</source>
        <translation>媒体</translation>
    </message>
    <message>
        <source>彩色频谱图</source>
        <translation>彩色频谱图</translation>
    </message>
    <message>
        <source>播放器着色</source>
        <translation>播放器着色</translation>
    </message>
    <message>
        <source>在专辑封面后启用模糊效果</source>
        <translation>在专辑封面后启用模糊效果</translation>
    </message>
    <message>
        <source>滑块颜色</source>
        <translation>滑块颜色</translation>
    </message>
</context>
<context>
    <name>BatteryMenuView</name>
    <message>
        <source>Battery Status</source>
        <translation>电池状态</translation>
    </message>
    <message>
        <source>Max Capacity: </source>
        <translation>最大容量：</translation>
    </message>
    <message>
        <source>Low Power Mode</source>
        <translation>低电量模式</translation>
    </message>
    <message>
        <source>Charging</source>
        <translation>正在充电</translation>
    </message>
    <message>
        <source>Plugged In</source>
        <translation>已接通电源</translation>
    </message>
    <message>
        <source>Time to Full Charge: </source>
        <translation>距离充满：</translation>
    </message>
    <message>
        <source> min</source>
        <translation> 分钟</translation>
    </message>
    <message>
        <source>Charging on Hold: Desktop Mode</source>
        <translation>充电暂停：桌面模式</translation>
    </message>
    <message>
        <source>Battery Settings</source>
        <translation>电池设置</translation>
    </message>
</context>
<context>
    <name>BatteryStatusViewModel</name>
    <message>
        <source>Plugged In</source>
        <translation>已接通电源</translation>
    </message>
    <message>
        <source>Unplugged</source>
        <translation>未接通电源</translation>
    </message>
    <message>
        <source>Low Power: On</source>
        <translation>低电量模式：开</translation>
    </message>
    <message>
        <source>Low Power: Off</source>
        <translation>低电量模式：关</translation>
    </message>
    <message>
        <source>Charging battery</source>
        <translation>正在充电</translation>
    </message>
    <message>
        <source>Not charging</source>
        <translation>未在充电</translation>
    </message>
    <message>
        <source>Full charge</source>
        <translation>已充满</translation>
    </message>
</context>
<context>
    <name>CameraPreviewView</name>
    <message>
        <source>Access Denied</source>
        <translation>无法访问</translation>
    </message>
    <message>
        <source>Mirror</source>
        <translation>镜像</translation>
    </message>
</context>
<context>
    <name>CheckForUpdatesView</name>
    <message>
        <source>检查更新</source>
        <translation>检查更新</translation>
    </message>
</context>
<context>
    <name>ControllerOptionView</name>
    <message>
        <source>在 GitHub 上查看：%1</source>
        <extracomment>The link to the client&apos;s project page: &quot;owner/repository&quot; follows</extracomment>
        <translation>在 GitHub 上查看：%1</translation>
    </message>
    <message>
        <source>正在播放</source>
        <translation>正在播放</translation>
    </message>
    <message>
        <source>音乐</source>
        <translation>音乐</translation>
    </message>
    <message>
        <source>适用于大多数媒体应用（包括浏览器），检测正在播放的内容。</source>
        <extracomment>Now Playing controller description</extracomment>
        <translation>适用于大多数媒体应用（包括浏览器），检测正在播放的内容。</translation>
    </message>
    <message>
        <source>直接连接到音乐应用（GNOME 音乐）。</source>
        <extracomment>Desktop music player controller description</extracomment>
        <translation>直接连接到音乐应用（GNOME 音乐）。</translation>
    </message>
    <message>
        <source>直接连接到 Spotify 应用。</source>
        <extracomment>Spotify controller description</extracomment>
        <translation>直接连接到 Spotify 应用。</translation>
    </message>
    <message>
        <source>需要安装第三方客户端并启用 API 插件。</source>
        <extracomment>YouTube Music controller description</extracomment>
        <translation>需要安装第三方客户端并启用 API 插件。</translation>
    </message>
</context>
<context>
    <name>ConvertImageDialog</name>
    <message>
        <source>Convert Image</source>
        <translation>转换图像</translation>
    </message>
    <message>
        <source>Format:</source>
        <translation>格式：</translation>
    </message>
    <message>
        <source>Image Size:</source>
        <translation>图像尺寸：</translation>
    </message>
    <message>
        <source>Actual Size</source>
        <translation>实际大小</translation>
    </message>
    <message>
        <source>Large</source>
        <translation>大</translation>
    </message>
    <message>
        <source>Medium</source>
        <translation>中</translation>
    </message>
    <message>
        <source>Small</source>
        <translation>小</translation>
    </message>
    <message>
        <source>Custom...</source>
        <translation>自定义…</translation>
    </message>
    <message>
        <source>e.g., 1920</source>
        <translation>例如 1920</translation>
    </message>
    <message>
        <source>Preserve Metadata</source>
        <translation>保留元数据</translation>
    </message>
    <message>
        <source>Compression:</source>
        <translation>压缩：</translation>
    </message>
    <message>
        <source>Convert</source>
        <translation>转换</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>FileResultRow</name>
    <message>
        <source>在文件管理器中显示</source>
        <translation>在文件管理器中显示</translation>
    </message>
    <message>
        <source>复制路径</source>
        <translation>复制路径</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>打开</translation>
    </message>
    <message>
        <source>复制文件名</source>
        <translation>复制文件名</translation>
    </message>
</context>
<context>
    <name>GeneralSettings</name>
    <message>
        <source>匹配菜单栏高度</source>
        <translation>匹配菜单栏高度</translation>
    </message>
    <message>
        <source>匹配实际刘海高度</source>
        <translation>匹配实际刘海高度</translation>
    </message>
    <message>
        <source>自定义高度</source>
        <translation>自定义高度</translation>
    </message>
    <message>
        <source>通用</source>
        <translation>通用</translation>
    </message>
    <message>
        <source>退出应用</source>
        <translation>退出应用</translation>
    </message>
    <message>
        <source>显示</source>
        <translation>显示</translation>
    </message>
    <message>
        <source>显示菜单栏图标</source>
        <translation>显示菜单栏图标</translation>
    </message>
    <message>
        <source>开机启动</source>
        <translation>开机启动</translation>
    </message>
    <message>
        <source>在所有显示器上显示</source>
        <translation>在所有显示器上显示</translation>
    </message>
    <message>
        <source>首选显示器</source>
        <translation>首选显示器</translation>
    </message>
    <message>
        <source>自动切换显示器</source>
        <translation>自动切换显示器</translation>
    </message>
    <message>
        <source>灵动岛尺寸</source>
        <translation>灵动岛尺寸</translation>
    </message>
    <message>
        <source>自定义高度 - </source>
        <translation>自定义高度 - </translation>
    </message>
    <message>
        <source>刘海屏上的灵动岛高度</source>
        <translation>刘海屏上的灵动岛高度</translation>
    </message>
    <message>
        <source>非刘海屏上的灵动岛高度</source>
        <translation>非刘海屏上的灵动岛高度</translation>
    </message>
    <message>
        <source>展开尺寸</source>
        <translation>展开尺寸</translation>
    </message>
    <message>
        <source>调整鼠标悬停后灵动岛展开时的宽度和高度。默认 510×180</source>
        <translation>调整鼠标悬停后灵动岛展开时的宽度和高度。默认 510×180</translation>
    </message>
    <message>
        <source>展开宽度</source>
        <translation>展开宽度</translation>
    </message>
    <message>
        <source>展开高度</source>
        <translation>展开高度</translation>
    </message>
    <message>
        <source>灵动岛行为</source>
        <translation>灵动岛行为</translation>
    </message>
    <message>
        <source>悬停时展开灵动岛</source>
        <translation>悬停时展开灵动岛</translation>
    </message>
    <message>
        <source>启用触觉反馈</source>
        <translation>启用触觉反馈</translation>
    </message>
    <message>
        <source>记住上次标签页</source>
        <translation>记住上次标签页</translation>
    </message>
    <message>
        <source>悬停延迟</source>
        <translation>悬停延迟</translation>
    </message>
    <message>
        <source>%1 秒</source>
        <translation>%1 秒</translation>
    </message>
    <message>
        <source>Linux 不为应用提供触控板的触觉反馈。</source>
        <translation>Linux 不为应用提供触控板的触觉反馈。</translation>
    </message>
</context>
<context>
    <name>HUD</name>
    <message>
        <source>%1%</source>
        <translation>%1%</translation>
    </message>
    <message>
        <source>muted</source>
        <translation>已静音</translation>
    </message>
    <message>
        <source>unmuted</source>
        <translation>已取消静音</translation>
    </message>
    <message>
        <source>Mic %1</source>
        <translation>麦克风 %1</translation>
    </message>
    <message>
        <source>Unmuted</source>
        <translation>已取消静音</translation>
    </message>
    <message>
        <source>Muted</source>
        <translation>已静音</translation>
    </message>
    <message>
        <source>Brightness</source>
        <translation>亮度</translation>
    </message>
    <message>
        <source>Volume</source>
        <translation>音量</translation>
    </message>
    <message>
        <source>Backlight</source>
        <translation>键盘背光</translation>
    </message>
    <message>
        <source>Mic</source>
        <translation>麦克风</translation>
    </message>
</context>
<context>
    <name>ImageProcessingService</name>
    <message>
        <source>图片太大：超过 2 亿像素，无法处理</source>
        <translation>图片太大：超过 2 亿像素，无法处理</translation>
    </message>
</context>
<context>
    <name>IslandContentView</name>
    <message>
        <source>设置</source>
        <translation>设置</translation>
    </message>
</context>
<context>
    <name>IslandHeader</name>
    <message>
        <source>取消固定（已固定）</source>
        <translation>取消固定（已固定）</translation>
    </message>
    <message>
        <source>固定灵动岛</source>
        <translation>固定灵动岛</translation>
    </message>
    <message>
        <source>System Hub</source>
        <translation>本机</translation>
    </message>
</context>
<context>
    <name>MediaSettings</name>
    <message>
        <source>默认</source>
        <translation>默认</translation>
    </message>
    <message>
        <source>内嵌</source>
        <translation>内嵌</translation>
    </message>
    <message>
        <source>媒体</source>
        <translation>媒体</translation>
    </message>
    <message>
        <source>媒体来源</source>
        <translation>媒体来源</translation>
    </message>
    <message>
        <source>音乐来源</source>
        <translation>音乐来源</translation>
    </message>
    <message>
        <source>YouTube Music 需要安装以下第三方应用：</source>
        <translation>YouTube Music 需要安装以下第三方应用：</translation>
    </message>
    <message>
        <source>「正在播放」是之前版本的唯一选项，适用于所有媒体应用。</source>
        <translation>「正在播放」是之前版本的唯一选项，适用于所有媒体应用。</translation>
    </message>
    <message>
        <source>媒体播放实时活动</source>
        <translation>媒体播放实时活动</translation>
    </message>
    <message>
        <source>显示音乐实时活动</source>
        <translation>显示音乐实时活动</translation>
    </message>
    <message>
        <source>播放变化时显示预览</source>
        <translation>播放变化时显示预览</translation>
    </message>
    <message>
        <source>预览样式</source>
        <translation>预览样式</translation>
    </message>
    <message>
        <source>媒体无活动超时</source>
        <translation>媒体无活动超时</translation>
    </message>
    <message>
        <source>%1 秒</source>
        <translation>%1 秒</translation>
    </message>
</context>
<context>
    <name>MediaKeyInterceptor</name>
    <message>
        <source>Volume changed</source>
        <translation>音量已更改</translation>
    </message>
</context>
<context>
    <name>MenuBarExtra</name>
    <message>
        <source>设置</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>检查更新</source>
        <translation>检查更新</translation>
    </message>
    <message>
        <source>重启 Pelmora Island</source>
        <translation>重启 Pelmora Island</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>Pelmora Island</source>
        <translation>Pelmora Island</translation>
    </message>
</context>
<context>
    <name>MusicControllerSelectionView</name>
    <message>
        <source>选择音乐来源</source>
        <translation>选择音乐来源</translation>
    </message>
    <message>
        <source>选择你想要使用的音乐来源。你可以稍后在应用设置中更改。</source>
        <translation>选择你想要使用的音乐来源。你可以稍后在应用设置中更改。</translation>
    </message>
    <message>
        <source>继续</source>
        <translation>继续</translation>
    </message>
</context>
<context>
    <name>MusicControlsView</name>
    <message>
        <source>加载歌词中…</source>
        <translation>加载歌词中…</translation>
    </message>
    <message>
        <source>未找到歌词</source>
        <translation>未找到歌词</translation>
    </message>
</context>
<context>
    <name>OnboardingFinishView</name>
    <message>
        <source>一切就绪！</source>
        <translation>一切就绪！</translation>
    </message>
    <message>
        <source>现在可以开始使用了。如果想进一步调整，随时可以访问设置。</source>
        <translation>现在可以开始使用了。如果想进一步调整，随时可以访问设置。</translation>
    </message>
    <message>
        <source>在设置中自定义</source>
        <translation>在设置中自定义</translation>
    </message>
    <message>
        <source>完成</source>
        <translation>完成</translation>
    </message>
</context>
<context>
    <name>OnboardingView</name>
    <message>
        <source>启用摄像头访问</source>
        <translation>启用摄像头访问</translation>
    </message>
    <message>
        <source>Pelmora Island 包含镜像功能，让你可以快速通过灵动岛查看自己的外观。摄像头访问权限仅用于显示实时预览。你可以随时在应用中开启或关闭镜像功能。</source>
        <translation>Pelmora Island 包含镜像功能，让你可以快速通过灵动岛查看自己的外观。摄像头访问权限仅用于显示实时预览。你可以随时在应用中开启或关闭镜像功能。</translation>
    </message>
    <message>
        <source>摄像头仅在经过你同意后使用，不会录制或存储任何内容。</source>
        <translation>摄像头仅在经过你同意后使用，不会录制或存储任何内容。</translation>
    </message>
    <message>
        <source>启用辅助功能访问</source>
        <translation>启用辅助功能访问</translation>
    </message>
    <message>
        <source>辅助功能权限用于将系统通知替换为 Pelmora Island 自定义指示器。这允许应用拦截媒体和亮度事件以显示自定义 HUD 覆盖层。</source>
        <translation>辅助功能权限用于将系统通知替换为 Pelmora Island 自定义指示器。这允许应用拦截媒体和亮度事件以显示自定义 HUD 覆盖层。</translation>
    </message>
    <message>
        <source>辅助功能访问仅用于改善媒体和亮度通知。不会收集或分享任何数据。</source>
        <translation>辅助功能访问仅用于改善媒体和亮度通知。不会收集或分享任何数据。</translation>
    </message>
</context>
<context>
    <name>OpenWithActions</name>
    <message>
        <source>未找到兼容应用</source>
        <translation>未找到兼容应用</translation>
    </message>
    <message>
        <source>Other…</source>
        <translation>其他…</translation>
    </message>
    <message>
        <source> (default)</source>
        <translation>（默认）</translation>
    </message>
</context>
<context>
    <name>PelmoraIslandApp</name>
    <message>
        <source>文件架无法保存</source>
        <translation>文件架无法保存</translation>
    </message>
    <message>
        <source>文件架的更改无法写入 %1：退出后，之后放到文件架上的内容将会丢失。</source>
        <translation>文件架的更改无法写入 %1：退出后，之后放到文件架上的内容将会丢失。</translation>
    </message>
    <message>
        <source>无法打开</source>
        <translation>无法打开</translation>
    </message>
    <message>
        <source>无法打开“%1”。</source>
        <translation>无法打开“%1”。</translation>
    </message>
</context>
<context>
    <name>PermissionRequestView</name>
    <message>
        <source>暂不</source>
        <translation>暂不</translation>
    </message>
    <message>
        <source>允许访问</source>
        <translation>允许访问</translation>
    </message>
</context>
<context>
    <name>PlaybackState</name>
    <message>
        <source>未在播放</source>
        <translation>未在播放</translation>
    </message>
    <message>
        <source>未知艺人</source>
        <translation>未知艺人</translation>
    </message>
    <message>
        <source>未知专辑</source>
        <translation>未知专辑</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>欢迎使用 Pelmora Island</source>
        <translation>欢迎使用 Pelmora Island</translation>
    </message>
</context>
<context>
    <name>QuickShareDialogs</name>
    <message>
        <source>Select Files for %1</source>
        <translation>选择要通过 %1 分享的文件</translation>
    </message>
    <message>
        <source>Choose files to share via %1</source>
        <translation>选择要通过 %1 分享的文件</translation>
    </message>
    <message>
        <source>Sharing Failed</source>
        <translation>分享失败</translation>
    </message>
    <message>
        <source>Could not share with %1</source>
        <translation>无法通过 %1 分享</translation>
    </message>
</context>
<context>
    <name>SettingsView</name>
    <message>
        <source>通用</source>
        <translation>通用</translation>
    </message>
    <message>
        <source>外观</source>
        <translation>外观</translation>
    </message>
    <message>
        <source>媒体</source>
        <translation>媒体</translation>
    </message>
    <message>
        <source>文件架</source>
        <translation>文件架</translation>
    </message>
    <message>
        <source>本机</source>
        <translation>本机</translation>
    </message>
    <message>
        <source>高级</source>
        <translation>高级</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>关于</translation>
    </message>
</context>
<context>
    <name>SettingsWindowController</name>
    <message>
        <source>Pelmora Island 设置</source>
        <translation>Pelmora Island 设置</translation>
    </message>
</context>
<context>
    <name>SharePicker</name>
    <message>
        <source>No way to share these items</source>
        <translation>无法分享这些项目</translation>
    </message>
</context>
<context>
    <name>ShareService</name>
    <message>
        <source>System Share Menu</source>
        <translation>系统分享菜单</translation>
    </message>
    <message>
        <source>E-mail</source>
        <translation>电子邮件</translation>
    </message>
    <message>
        <source>Copy to Clipboard</source>
        <translation>拷贝到剪贴板</translation>
    </message>
    <message>
        <source>Bluetooth</source>
        <translation>蓝牙</translation>
    </message>
    <message>
        <source>%1 could not share these items.</source>
        <translation>%1 无法分享这些项目。</translation>
    </message>
    <message>
        <source>No paired device is reachable.</source>
        <translation>没有可连接的已配对设备。</translation>
    </message>
    <message>
        <source>No e-mail program is set up on this computer.</source>
        <translation>这台电脑上没有设置电子邮件程序。</translation>
    </message>
</context>
<context>
    <name>ShelfSettings</name>
    <message>
        <source>文件架</source>
        <translation>文件架</translation>
    </message>
    <message>
        <source>通用</source>
        <translation>通用</translation>
    </message>
    <message>
        <source>启用文件架</source>
        <translation>启用文件架</translation>
    </message>
    <message>
        <source>存在文件时默认打开文件架</source>
        <translation>存在文件时默认打开文件架</translation>
    </message>
    <message>
        <source>扩展拖拽检测区域</source>
        <translation>扩展拖拽检测区域</translation>
    </message>
    <message>
        <source>拖拽时复制文件</source>
        <translation>拖拽时复制文件</translation>
    </message>
    <message>
        <source>拖拽后从文件架移除</source>
        <translation>拖拽后从文件架移除</translation>
    </message>
    <message>
        <source>快速分享</source>
        <translation>快速分享</translation>
    </message>
    <message>
        <source>选择分享文件时使用的服务。点击文件架按钮选择文件，或将文件拖到文件架上立即分享。</source>
        <translation>选择分享文件时使用的服务。点击文件架按钮选择文件，或将文件拖到文件架上立即分享。</translation>
    </message>
    <message>
        <source>快速分享服务</source>
        <translation>快速分享服务</translation>
    </message>
    <message>
        <source>拖放到文件架的文件将通过此服务分享</source>
        <translation>拖放到文件架的文件将通过此服务分享</translation>
    </message>
    <message>
        <source>当前选择：%1</source>
        <translation>当前选择：%1</translation>
    </message>
</context>
<context>
    <name>ShelfImageActions</name>
    <message>
        <source>Background Removal Failed</source>
        <translation>移除背景失败</translation>
    </message>
    <message>
        <source>Image Conversion Failed</source>
        <translation>图像转换失败</translation>
    </message>
    <message>
        <source>PDF Creation Failed</source>
        <translation>创建 PDF 失败</translation>
    </message>
</context>
<context>
    <name>ShelfItemFileActions</name>
    <message>
        <source>Nothing to Compress</source>
        <translation>没有可压缩的内容</translation>
    </message>
    <message>
        <source>Pipes and sockets hold no contents that an archive could keep.</source>
        <translation>管道和套接字没有可放入归档的内容。</translation>
    </message>
    <message>
        <source>Could Not Compress</source>
        <translation>无法压缩</translation>
    </message>
    <message>
        <source>The archive could not be made; nothing was added to the shelf.</source>
        <translation>无法创建归档，文件架上没有添加任何内容。</translation>
    </message>
    <message>
        <source>the disk is full</source>
        <translation>磁盘已满</translation>
    </message>
    <message>
        <source>the items cannot be read</source>
        <translation>无法读取这些项目</translation>
    </message>
    <message>
        <source>zip stopped with an error</source>
        <translation>zip 因错误而停止</translation>
    </message>
    <message>
        <source>zip said: %1</source>
        <translation>zip 提示：%1</translation>
    </message>
    <message>
        <source>The archive could not be made (%1); nothing was added to the shelf.</source>
        <translation>无法创建归档（%1），文件架上没有添加任何内容。</translation>
    </message>
    <message>
        <source>Rename File</source>
        <translation>重命名文件</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>重命名</translation>
    </message>
    <message>
        <source>“%1” already exists. Choose another name.</source>
        <translation>“%1”已存在，请换一个名称。</translation>
    </message>
    <message>
        <source>The file could not be renamed: %1</source>
        <translation>无法重命名文件：%1</translation>
    </message>
</context>
<context>
    <name>ShelfItemMenu</name>
    <message>
        <source>Open</source>
        <translation>打开</translation>
    </message>
    <message>
        <source>Open With</source>
        <translation>打开方式</translation>
    </message>
    <message>
        <source>Show in File Manager</source>
        <translation>在文件管理器中显示</translation>
    </message>
    <message>
        <source>Quick Look</source>
        <translation>快速查看</translation>
    </message>
    <message>
        <source>Share…</source>
        <translation>分享…</translation>
    </message>
    <message>
        <source>Image Actions</source>
        <translation>图像操作</translation>
    </message>
    <message>
        <source>Remove Background</source>
        <translation>移除背景</translation>
    </message>
    <message>
        <source>Convert Image…</source>
        <translation>转换图像…</translation>
    </message>
    <message>
        <source>Create PDF</source>
        <translation>创建 PDF</translation>
    </message>
    <message>
        <source>Compress</source>
        <translation>压缩</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>重命名</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>拷贝</translation>
    </message>
    <message>
        <source>Copy Path</source>
        <translation>拷贝路径</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>移除</translation>
    </message>
</context>
<context>
    <name>ShelfView</name>
    <message>
        <source>Drop files here</source>
        <translation>将文件拖到此处</translation>
    </message>
</context>
<context>
    <name>SystemHubSettings</name>
    <message>
        <source>CPU 使用率</source>
        <translation>CPU 使用率</translation>
    </message>
    <message>
        <source>内存使用率</source>
        <translation>内存使用率</translation>
    </message>
    <message>
        <source>磁盘占用量</source>
        <translation>磁盘占用量</translation>
    </message>
    <message>
        <source>后台 App 数量</source>
        <translation>后台 App 数量</translation>
    </message>
    <message>
        <source>实时网速</source>
        <translation>实时网速</translation>
    </message>
    <message>
        <source>本机</source>
        <translation>本机</translation>
    </message>
    <message>
        <source>关闭后，灵动岛右侧不显示本机图标。</source>
        <translation>关闭后，灵动岛右侧不显示本机图标。</translation>
    </message>
    <message>
        <source>启用本机</source>
        <translation>启用本机</translation>
    </message>
    <message>
        <source>文件搜索范围</source>
        <translation>文件搜索范围</translation>
    </message>
    <message>
        <source>可多选，搜索将覆盖所有勾选范围。未勾选任何项时默认搜索整台电脑。</source>
        <translation>可多选，搜索将覆盖所有勾选范围。未勾选任何项时默认搜索整台电脑。</translation>
    </message>
    <message>
        <source>整台电脑（推荐）</source>
        <translation>整台电脑（推荐）</translation>
    </message>
    <message>
        <source>用户目录（~/）</source>
        <translation>用户目录（~/）</translation>
    </message>
    <message>
        <source>桌面</source>
        <translation>桌面</translation>
    </message>
    <message>
        <source>指定文件夹</source>
        <translation>指定文件夹</translation>
    </message>
    <message>
        <source>粘贴文件夹路径…</source>
        <translation>粘贴文件夹路径…</translation>
    </message>
    <message>
        <source>添加</source>
        <translation>添加</translation>
    </message>
    <message>
        <source>开启后将同时搜索文件名与文件内容，支持多词拆分匹配（空格分隔），但搜索速度会明显降低。</source>
        <translation>开启后将同时搜索文件名与文件内容，支持多词拆分匹配（空格分隔），但搜索速度会明显降低。</translation>
    </message>
    <message>
        <source>模糊搜索</source>
        <translation>模糊搜索</translation>
    </message>
    <message>
        <source>最大结果数</source>
        <translation>最大结果数</translation>
    </message>
    <message>
        <source>%1 条</source>
        <translation>%1 条</translation>
    </message>
    <message>
        <source>系统监控</source>
        <translation>系统监控</translation>
    </message>
    <message>
        <source>最多同时显示 2 个，至少保留 1 个。</source>
        <translation>最多同时显示 2 个，至少保留 1 个。</translation>
    </message>
    <message>
        <source>显示系统监控仪表盘</source>
        <translation>显示系统监控仪表盘</translation>
    </message>
    <message>
        <source>刷新频率</source>
        <translation>刷新频率</translation>
    </message>
    <message>
        <source>%1 秒</source>
        <translation>%1 秒</translation>
    </message>
    <message>
        <source>移除</source>
        <translation>移除</translation>
    </message>
</context>
<context>
    <name>SystemHubView</name>
    <message>
        <source>内存</source>
        <translation>内存</translation>
    </message>
    <message>
        <source>磁盘</source>
        <translation>磁盘</translation>
    </message>
    <message>
        <source>应用</source>
        <translation>应用</translation>
    </message>
    <message>
        <source>网速</source>
        <translation>网速</translation>
    </message>
    <message>
        <source>搜索文件名...</source>
        <translation>搜索文件名...</translation>
    </message>
    <message>
        <source>输入文件名开始搜索</source>
        <translation>输入文件名开始搜索</translation>
    </message>
    <message>
        <source>未找到匹配文件</source>
        <translation>未找到匹配文件</translation>
    </message>
    <message>
        <source>/ %1 GB</source>
        <translation>/ %1 GB</translation>
    </message>
</context>
<context>
    <name>TabSelectionView</name>
    <message>
        <source>Home</source>
        <translation>主页</translation>
    </message>
    <message>
        <source>Shelf</source>
        <translation>文件架</translation>
    </message>
</context>
<context>
    <name>UpdaterSettingsView</name>
    <message>
        <source>软件更新</source>
        <translation>软件更新</translation>
    </message>
    <message>
        <source>自动检查更新</source>
        <translation>自动检查更新</translation>
    </message>
    <message>
        <source>自动下载更新</source>
        <translation>自动下载更新</translation>
    </message>
    <message>
        <source>立即检查并安装更新</source>
        <translation>立即检查并安装更新</translation>
    </message>
    <message>
        <source>开启自动检查更新后，新版本发布时将收到通知。点击「立即检查并安装更新」可手动触发。</source>
        <translation>开启自动检查更新后，新版本发布时将收到通知。点击「立即检查并安装更新」可手动触发。</translation>
    </message>
</context>
<context>
    <name>WelcomeView</name>
    <message>
        <source>欢迎</source>
        <translation>欢迎</translation>
    </message>
    <message>
        <source>开始使用</source>
        <translation>开始使用</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>屏幕顶部中央的黑色灵动岛：正在播放的音乐、文件架和系统信息。</source>
        <translation>屏幕顶部中央的黑色灵动岛：正在播放的音乐、文件架和系统信息。</translation>
    </message>
    <message>
        <source>替换正在运行的 Pelmora Island。</source>
        <translation>替换正在运行的 Pelmora Island。</translation>
    </message>
    <message>
        <source>也输出日常的诊断信息（默认只输出警告和错误）。</source>
        <translation>也输出日常的诊断信息（默认只输出警告和错误）。</translation>
    </message>
    <message>
        <source>no X display: this Wayland session has no XWayland (DISPLAY is not set), and the island needs X11</source>
        <translation>没有 X 显示：这个 Wayland 会话没有 XWayland（未设置 DISPLAY），而灵动岛需要 X11</translation>
    </message>
    <message>
        <source>no X display: DISPLAY is not set</source>
        <translation>没有 X 显示：未设置 DISPLAY</translation>
    </message>
    <message>
        <source>no X display: cannot open %1</source>
        <translation>没有 X 显示：无法打开 %1</translation>
    </message>
</context>
<context>
    <name>pelmora::PackagedSoftwareUpdater</name>
    <message>
        <source>Pelmora Island 随系统的软件包一起更新，请使用系统的软件更新。</source>
        <translation>Pelmora Island 随系统的软件包一起更新，请使用系统的软件更新。</translation>
    </message>
</context>
<context>
    <name>pelmora::DesktopUrlOpener</name>
    <message>
        <source>%1 failed (%2)</source>
        <translation>%1 失败（%2）</translation>
    </message>
    <message>
        <source>: %1</source>
        <translation>：%1</translation>
    </message>
    <message>
        <source>crashed</source>
        <translation>崩溃</translation>
    </message>
    <message>
        <source>exit status %1</source>
        <translation>退出状态 %1</translation>
    </message>
    <message>
        <source>Cannot start %1: %2</source>
        <translation>无法启动 %1：%2</translation>
    </message>
    <message>
        <source>No application opens %1</source>
        <translation>没有可打开 %1 的应用程序</translation>
    </message>
</context>
</TS>
