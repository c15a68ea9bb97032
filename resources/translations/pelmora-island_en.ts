<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>AboutSettings</name>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>版本信息</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>当前版本</source>
        <translation>Current Version</translation>
    </message>
</context>
<context>
    <name>AccentCircleButton</name>
    <message>
        <source>使用你的系统强调色</source>
        <translation>Use your system accent color</translation>
    </message>
</context>
<context>
    <name>AdvancedSettings</name>
    <message>
        <source>高级</source>
        <translation>Advanced</translation>
    </message>
    <message>
        <source>强调色</source>
        <translation>Accent Color</translation>
    </message>
    <message>
        <source>在系统强调色和自定义颜色之间选择</source>
        <translation>Choose between the system accent color and a custom color</translation>
    </message>
    <message>
        <source>系统</source>
        <translation>System</translation>
    </message>
    <message>
        <source>自定义</source>
        <translation>Custom</translation>
    </message>
    <message>
        <source>使用系统强调色</source>
        <translation>Use System Accent Color</translation>
    </message>
    <message>
        <source>你的系统强调色</source>
        <translation>Your system accent color</translation>
    </message>
    <message>
        <source>颜色预设</source>
        <translation>Color Presets</translation>
    </message>
    <message>
        <source>选择颜色</source>
        <translation>Choose Color</translation>
    </message>
    <message>
        <source>选择任意颜色</source>
        <translation>Choose any color</translation>
    </message>
    <message>
        <source>窗口外观</source>
        <translation>Window Appearance</translation>
    </message>
    <message>
        <source>启用窗口阴影</source>
        <translation>Enable window shadow</translation>
    </message>
    <message>
        <source>圆角缩放</source>
        <translation>Corner radius scaling</translation>
    </message>
    <message>
        <source>应用图标</source>
        <translation>App Icon</translation>
    </message>
    <message>
        <source>窗口行为</source>
        <translation>Window Behavior</translation>
    </message>
    <message>
        <source>扩展悬停区域</source>
        <translation>Extend hover area</translation>
    </message>
    <message>
        <source>隐藏标题栏</source>
        <translation>Hide title bar</translation>
    </message>
    <message>
        <source>在锁屏上显示灵动岛</source>
        <translation>Show the island on the lock screen</translation>
    </message>
    <message>
        <source>录屏时隐藏</source>
        <translation>Hide from screen recording</translation>
    </message>
    <message>
        <source>在 X11 桌面上，窗口无法避开录屏和截图。</source>
        <translation>On an X11 desktop, windows cannot keep out of screen recordings and screenshots.</translation>
    </message>
    <message>
        <source>在 X11 桌面上，锁屏程序会盖住所有窗口，灵动岛无法显示在锁屏上。</source>
        <translation>On an X11 desktop the screen locker covers every window, so the island cannot show on the lock screen.</translation>
    </message>
</context>
<context>
    <name>AppChooserDialog</name>
    <message>
        <source>Choose Application</source>
        <translation>Choose Application</translation>
    </message>
    <message>
        <source>Choose an application to open the document &quot;%1&quot;.</source>
        <translation>Choose an application to open the document &quot;%1&quot;.</translation>
    </message>
    <message>
        <source>Enable:</source>
        <translation>Enable:</translation>
    </message>
    <message>
        <source>Recommended Applications</source>
        <translation>Recommended Applications</translation>
    </message>
    <message>
        <source>All Applications</source>
        <translation>All Applications</translation>
    </message>
    <message>
        <source>Always Open With</source>
        <translation>Always Open With</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Open</translation>
    </message>
</context>
<context>
    <name>AppearanceSettings</name>
    <message>
        <source>白色</source>
        <translation>White</translation>
    </message>
    <message>
        <source>匹配专辑封面</source>
        <translation>Match album art</translation>
    </message>
    <message>
        <source>强调色</source>
        <translation>Accent Color</translation>
    </message>
    <message>
        <source>外观</source>
        <translation>Appearance</translation>
    </message>
    <message>
        <source>通用</source>
        <translation>General</translation>
    </message>
    <message>
        <source>始终显示标签页</source>
        <translation>Always show tabs</translation>
    </message>
    <message>
        <source>在灵动岛上显示设置图标</source>
        <translation>Show settings icon on the island</translation>
    </message>
    <message>
        <source>显示固定按钮（图钉）</source>
        <translation>Show pin button</translation>
    </message>
    <message>
        <source>媒体</source>
        <translation>Media</translation>
    </message>
    <message>
        <source>彩色频谱图</source>
        <translation>Colored spectrogram</translation>
    </message>
    <message>
        <source>播放器着色</source>
        <translation>Player tinting</translation>
    </message>
    <message>
        <source>在专辑封面后启用模糊效果</source>
        <translation>Enable blur effect behind album art</translation>
    </message>
    <message>
        <source>滑块颜色</source>
        <translation>Slider color</translation>
    </message>
</context>
<context>
    <name>BatteryMenuView</name>
    <message>
        <source>Battery Status</source>
        <translation>Battery Status</translation>
    </message>
    <message>
        <source>Max Capacity: </source>
        <translation>Max Capacity: </translation>
    </message>
    <message>
        <source>Low Power Mode</source>
        <translation>Low Power Mode</translation>
    </message>
    <message>
        <source>Charging</source>
        <translation>Charging</translation>
    </message>
    <message>
        <source>Plugged In</source>
        <translation>Plugged In</translation>
    </message>
    <message>
        <source>Time to Full Charge: </source>
        <translation>Time to Full Charge: </translation>
    </message>
    <message>
        <source> min</source>
        <translation> min</translation>
    </message>
    <message>
        <source>Charging on Hold: Desktop Mode</source>
        <translation>Charging on Hold: Desktop Mode</translation>
    </message>
    <message>
        <source>Battery Settings</source>
        <translation>Battery Settings</translation>
    </message>
</context>
<context>
    <name>BatteryStatusViewModel</name>
    <message>
        <source>Plugged In</source>
        <translation>Plugged In</translation>
    </message>
    <message>
        <source>Unplugged</source>
        <translation>Unplugged</translation>
    </message>
    <message>
        <source>Low Power: On</source>
        <translation>Low Power: On</translation>
    </message>
    <message>
        <source>Low Power: Off</source>
        <translation>Low Power: Off</translation>
    </message>
    <message>
        <source>Charging battery</source>
        <translation>Charging battery</translation>
    </message>
    <message>
        <source>Not charging</source>
        <translation>Not charging</translation>
    </message>
    <message>
        <source>Full charge</source>
        <translation>Full charge</translation>
    </message>
</context>
<context>
    <name>CameraPreviewView</name>
    <message>
        <source>Access Denied</source>
        <translation>Access Denied</translation>
    </message>
    <message>
        <source>Mirror</source>
        <translation>Mirror</translation>
    </message>
</context>
<context>
    <name>CheckForUpdatesView</name>
    <message>
        <source>检查更新</source>
        <translation>Check for Updates</translation>
    </message>
</context>
<context>
    <name>ControllerOptionView</name>
    <message>
        <source>在 GitHub 上查看：%1</source>
        <extracomment>The link to the client&apos;s project page: &quot;owner/repository&quot; follows</extracomment>
        <translation>View on GitHub: %1</translation>
    </message>
    <message>
        <source>正在播放</source>
        <translation>Now Playing</translation>
    </message>
    <message>
        <source>音乐</source>
        <translation>Music</translation>
    </message>
    <message>
        <source>适用于大多数媒体应用（包括浏览器），检测正在播放的内容。</source>
        <extracomment>Now Playing controller description</extracomment>
        <translation>Works with most media apps, browsers included, by detecting what is playing.</translation>
    </message>
    <message>
        <source>直接连接到音乐应用（GNOME 音乐）。</source>
        <extracomment>Desktop music player controller description</extracomment>
        <translation>Connects directly to the Music app (GNOME Music).</translation>
    </message>
    <message>
        <source>直接连接到 Spotify 应用。</source>
        <extracomment>Spotify controller description</extracomment>
        <translation>Connects directly to the Spotify app.</translation>
    </message>
    <message>
        <source>需要安装第三方客户端并启用 API 插件。</source>
        <extracomment>YouTube Music controller description</extracomment>
        <translation>Requires a third-party client with its API plugin enabled.</translation>
    </message>
</context>
<context>
    <name>ConvertImageDialog</name>
    <message>
        <source>Convert Image</source>
        <translation>Convert Image</translation>
    </message>
    <message>
        <source>Format:</source>
        <translation>Format:</translation>
    </message>
    <message>
        <source>Image Size:</source>
        <translation>Image Size:</translation>
    </message>
    <message>
        <source>Actual Size</source>
        <translation>Actual Size</translation>
    </message>
    <message>
        <source>Large</source>
        <translation>Large</translation>
    </message>
    <message>
        <source>Medium</source>
        <translation>Medium</translation>
    </message>
    <message>
        <source>Small</source>
        <translation>Small</translation>
    </message>
    <message>
        <source>Custom...</source>
        <translation>Custom...</translation>
    </message>
    <message>
        <source>e.g., 1920</source>
        <translation>e.g., 1920</translation>
    </message>
    <message>
        <source>Preserve Metadata</source>
        <translation>Preserve Metadata</translation>
    </message>
    <message>
        <source>Compression:</source>
        <translation>Compression:</translation>
    </message>
    <message>
        <source>Convert</source>
        <translation>Convert</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>FileResultRow</name>
    <message>
        <source>在文件管理器中显示</source>
        <translation>Show in File Manager</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>复制路径</source>
        <translation>Copy Path</translation>
    </message>
    <message>
        <source>复制文件名</source>
        <translation>Copy File Name</translation>
    </message>
</context>
<context>
    <name>GeneralSettings</name>
    <message>
        <source>匹配菜单栏高度</source>
        <translation>Match menu bar height</translation>
    </message>
    <message>
        <source>匹配实际刘海高度</source>
        <translation>Match real notch height</translation>
    </message>
    <message>
        <source>自定义高度</source>
        <translation>Custom height</translation>
    </message>
    <message>
        <source>通用</source>
        <translation>General</translation>
    </message>
    <message>
        <source>退出应用</source>
        <translation>Quit App</translation>
    </message>
    <message>
        <source>显示</source>
        <translation>Display</translation>
    </message>
    <message>
        <source>显示菜单栏图标</source>
        <translation>Show menu bar icon</translation>
    </message>
    <message>
        <source>开机启动</source>
        <translation>Launch at login</translation>
    </message>
    <message>
        <source>在所有显示器上显示</source>
        <translation>Show on all displays</translation>
    </message>
    <message>
        <source>首选显示器</source>
        <translation>Preferred display</translation>
    </message>
    <message>
        <source>自动切换显示器</source>
        <translation>Automatically switch displays</translation>
    </message>
    <message>
        <source>灵动岛尺寸</source>
        <translation>Island Size</translation>
    </message>
    <message>
        <source>自定义高度 - </source>
        <translation>Custom height - </translation>
    </message>
    <message>
        <source>刘海屏上的灵动岛高度</source>
        <translation>Island height on notched displays</translation>
    </message>
    <message>
        <source>非刘海屏上的灵动岛高度</source>
        <translation>Island height on displays without a notch</translation>
    </message>
    <message>
        <source>展开尺寸</source>
        <translation>Expanded Size</translation>
    </message>
    <message>
        <source>调整鼠标悬停后灵动岛展开时的宽度和高度。默认 510×180</source>
        <translation>Adjust the width and height of the island when it opens on hover. Default 510×180</translation>
    </message>
    <message>
        <source>展开宽度</source>
        <translation>Expanded width</translation>
    </message>
    <message>
        <source>展开高度</source>
        <translation>Expanded height</translation>
    </message>
    <message>
        <source>灵动岛行为</source>
        <translation>Island Behavior</translation>
    </message>
    <message>
        <source>悬停时展开灵动岛</source>
        <translation>Open the island on hover</translation>
    </message>
    <message>
        <source>启用触觉反馈</source>
        <translation>Enable haptic feedback</translation>
    </message>
    <message>
        <source>记住上次标签页</source>
        <translation>Remember last tab</translation>
    </message>
    <message>
        <source>悬停延迟</source>
        <translation>Hover delay</translation>
    </message>
    <message>
        <source>%1 秒</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>Linux 不为应用提供触控板的触觉反馈。</source>
        <translation>Linux offers apps no haptic feedback on touchpads.</translation>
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
        <translation>muted</translation>
    </message>
    <message>
        <source>unmuted</source>
        <translation>unmuted</translation>
    </message>
    <message>
        <source>Mic %1</source>
        <translation>Mic %1</translation>
    </message>
    <message>
        <source>Unmuted</source>
        <translation>Unmuted</translation>
    </message>
    <message>
        <source>Muted</source>
        <translation>Muted</translation>
    </message>
    <message>
        <source>Brightness</source>
        <translation>Brightness</translation>
    </message>
    <message>
        <source>Volume</source>
        <translation>Volume</translation>
    </message>
    <message>
        <source>Backlight</source>
        <translation>Backlight</translation>
    </message>
    <message>
        <source>Mic</source>
        <translation>Mic</translation>
    </message>
</context>
<context>
    <name>ImageProcessingService</name>
    <message>
        <source>图片太大：超过 2 亿像素，无法处理</source>
        <translation>The image is too large: it has more than 200 megapixels</translation>
    </message>
</context>
<context>
    <name>IslandContentView</name>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
</context>
<context>
    <name>IslandHeader</name>
    <message>
        <source>取消固定（已固定）</source>
        <translation>Unpin (pinned)</translation>
    </message>
    <message>
        <source>固定灵动岛</source>
        <translation>Pin the island</translation>
    </message>
    <message>
        <source>System Hub</source>
        <translation>System Hub</translation>
    </message>
</context>
<context>
    <name>MediaSettings</name>
    <message>
        <source>默认</source>
        <translation>Default</translation>
    </message>
    <message>
        <source>内嵌</source>
        <translation>Inline</translation>
    </message>
    <message>
        <source>媒体</source>
        <translation>Media</translation>
    </message>
    <message>
        <source>媒体来源</source>
        <translation>Media Source</translation>
    </message>
    <message>
        <source>音乐来源</source>
        <translation>Music Source</translation>
    </message>
    <message>
        <source>YouTube Music 需要安装以下第三方应用：</source>
        <translation>YouTube Music requires this third-party app:</translation>
    </message>
    <message>
        <source>「正在播放」是之前版本的唯一选项，适用于所有媒体应用。</source>
        <translation>“Now Playing” was the only option in earlier versions and works with every media app.</translation>
    </message>
    <message>
        <source>媒体播放实时活动</source>
        <translation>Media Playback Live Activity</translation>
    </message>
    <message>
        <source>显示音乐实时活动</source>
        <translation>Show music live activity</translation>
    </message>
    <message>
        <source>播放变化时显示预览</source>
        <translation>Show a sneak peek on playback changes</translation>
    </message>
    <message>
        <source>预览样式</source>
        <translation>Sneak peek style</translation>
    </message>
    <message>
        <source>媒体无活动超时</source>
        <translation>Media inactivity timeout</translation>
    </message>
    <message>
        <source>%1 秒</source>
        <translation>%1 s</translation>
    </message>
</context>
<context>
    <name>MediaKeyInterceptor</name>
    <message>
        <source>Volume changed</source>
        <translation>Volume changed</translation>
    </message>
</context>
<context>
    <name>MenuBarExtra</name>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>检查更新</source>
        <translation>Check for Updates</translation>
    </message>
    <message>
        <source>重启 Pelmora Island</source>
        <translation>Restart Pelmora Island</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Quit</translation>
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
        <translation>Choose a Music Source</translation>
    </message>
    <message>
        <source>选择你想要使用的音乐来源。你可以稍后在应用设置中更改。</source>
        <translation>Choose the music source you want to use. You can change it later in the app’s settings.</translation>
    </message>
    <message>
        <source>继续</source>
        <translation>Continue</translation>
    </message>
</context>
<context>
    <name>MusicControlsView</name>
    <message>
        <source>加载歌词中…</source>
        <translation>Loading lyrics…</translation>
    </message>
    <message>
        <source>未找到歌词</source>
        <translation>No lyrics found</translation>
    </message>
</context>
<context>
    <name>OnboardingFinishView</name>
    <message>
        <source>一切就绪！</source>
        <translation>You’re All Set!</translation>
    </message>
    <message>
        <source>现在可以开始使用了。如果想进一步调整，随时可以访问设置。</source>
        <translation>You can start using it now. To fine-tune it, visit the settings at any time.</translation>
    </message>
    <message>
        <source>在设置中自定义</source>
        <translation>Customize in Settings</translation>
    </message>
    <message>
        <source>完成</source>
        <translation>Done</translation>
    </message>
</context>
<context>
    <name>OnboardingView</name>
    <message>
        <source>启用摄像头访问</source>
        <translation>Enable Camera Access</translation>
    </message>
    <message>
        <source>Pelmora Island 包含镜像功能，让你可以快速通过灵动岛查看自己的外观。摄像头访问权限仅用于显示实时预览。你可以随时在应用中开启或关闭镜像功能。</source>
        <translation>Pelmora Island includes a mirror, so you can quickly check how you look right from the island. Camera access is only used to show the live preview. You can turn the mirror on or off in the app at any time.</translation>
    </message>
    <message>
        <source>摄像头仅在经过你同意后使用，不会录制或存储任何内容。</source>
        <translation>The camera is only used with your consent; nothing is recorded or stored.</translation>
    </message>
    <message>
        <source>启用辅助功能访问</source>
        <translation>Enable Accessibility Access</translation>
    </message>
    <message>
        <source>辅助功能权限用于将系统通知替换为 Pelmora Island 自定义指示器。这允许应用拦截媒体和亮度事件以显示自定义 HUD 覆盖层。</source>
        <translation>Accessibility access lets Pelmora Island replace the system’s indicators with its own. It allows the app to intercept media and brightness events to show a custom HUD overlay.</translation>
    </message>
    <message>
        <source>辅助功能访问仅用于改善媒体和亮度通知。不会收集或分享任何数据。</source>
        <translation>Accessibility access is only used to improve media and brightness indicators. No data is collected or shared.</translation>
    </message>
</context>
<context>
    <name>OpenWithActions</name>
    <message>
        <source>未找到兼容应用</source>
        <translation>No Compatible Apps Found</translation>
    </message>
    <message>
        <source>Other…</source>
        <translation>Other…</translation>
    </message>
    <message>
        <source> (default)</source>
        <translation> (default)</translation>
    </message>
</context>
<context>
    <name>PelmoraIslandApp</name>
    <message>
        <source>文件架无法保存</source>
        <translation>The Shelf Cannot Be Saved</translation>
    </message>
    <message>
        <source>文件架的更改无法写入 %1：退出后，之后放到文件架上的内容将会丢失。</source>
        <translation>Changes to the shelf cannot be written to %1: what goes on the shelf from now on will be lost when Pelmora Island quits.</translation>
    </message>
    <message>
        <source>无法打开</source>
        <translation>Cannot Open</translation>
    </message>
    <message>
        <source>无法打开“%1”。</source>
        <translation>“%1” could not be opened.</translation>
    </message>
</context>
<context>
    <name>PermissionRequestView</name>
    <message>
        <source>暂不</source>
        <translation>Not Now</translation>
    </message>
    <message>
        <source>允许访问</source>
        <translation>Allow Access</translation>
    </message>
</context>
<context>
    <name>PlaybackState</name>
    <message>
        <source>未在播放</source>
        <translation>Not Playing</translation>
    </message>
    <message>
        <source>未知艺人</source>
        <translation>Unknown Artist</translation>
    </message>
    <message>
        <source>未知专辑</source>
        <translation>Unknown Album</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>欢迎使用 Pelmora Island</source>
        <translation>Welcome to Pelmora Island</translation>
    </message>
</context>
<context>
    <name>QuickShareDialogs</name>
    <message>
        <source>Select Files for %1</source>
        <translation>Select Files for %1</translation>
    </message>
    <message>
        <source>Choose files to share via %1</source>
        <translation>Choose files to share via %1</translation>
    </message>
    <message>
        <source>Sharing Failed</source>
        <translation>Sharing Failed</translation>
    </message>
    <message>
        <source>Could not share with %1</source>
        <translation>Could not share with %1</translation>
    </message>
</context>
<context>
    <name>SettingsView</name>
    <message>
        <source>通用</source>
        <translation>General</translation>
    </message>
    <message>
        <source>外观</source>
        <translation>Appearance</translation>
    </message>
    <message>
        <source>媒体</source>
        <translation>Media</translation>
    </message>
    <message>
        <source>文件架</source>
        <translation>Shelf</translation>
    </message>
    <message>
        <source>本机</source>
        <translation>System</translation>
    </message>
    <message>
        <source>高级</source>
        <translation>Advanced</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
</context>
<context>
    <name>SettingsWindowController</name>
    <message>
        <source>Pelmora Island 设置</source>
        <translation>Pelmora Island Settings</translation>
    </message>
</context>
<context>
    <name>SharePicker</name>
    <message>
        <source>No way to share these items</source>
        <translation>No way to share these items</translation>
    </message>
</context>
<context>
    <name>ShareService</name>
    <message>
        <source>System Share Menu</source>
        <translation>System Share Menu</translation>
    </message>
    <message>
        <source>E-mail</source>
        <translation>E-mail</translation>
    </message>
    <message>
        <source>Copy to Clipboard</source>
        <translation>Copy to Clipboard</translation>
    </message>
    <message>
        <source>Bluetooth</source>
        <translation>Bluetooth</translation>
    </message>
    <message>
        <source>%1 could not share these items.</source>
        <translation>%1 could not share these items.</translation>
    </message>
    <message>
        <source>No paired device is reachable.</source>
        <translation>No paired device is reachable.</translation>
    </message>
    <message>
        <source>No e-mail program is set up on this computer.</source>
        <translation>No e-mail program is set up on this computer.</translation>
    </message>
</context>
<context>
    <name>ShelfSettings</name>
    <message>
        <source>文件架</source>
        <translation>Shelf</translation>
    </message>
    <message>
        <source>通用</source>
        <translation>General</translation>
    </message>
    <message>
        <source>启用文件架</source>
        <translation>Enable shelf</translation>
    </message>
    <message>
        <source>存在文件时默认打开文件架</source>
        <translation>Open the shelf by default when it holds files</translation>
    </message>
    <message>
        <source>扩展拖拽检测区域</source>
        <translation>Extend drag detection area</translation>
    </message>
    <message>
        <source>拖拽时复制文件</source>
        <translation>Copy files on drag</translation>
    </message>
    <message>
        <source>拖拽后从文件架移除</source>
        <translation>Remove from shelf after dragging</translation>
    </message>
    <message>
        <source>快速分享</source>
        <translation>Quick Share</translation>
    </message>
    <message>
        <source>选择分享文件时使用的服务。点击文件架按钮选择文件，或将文件拖到文件架上立即分享。</source>
        <translation>Choose the service used to share files. Click the shelf button to pick files, or drop files onto the shelf to share them at once.</translation>
    </message>
    <message>
        <source>快速分享服务</source>
        <translation>Quick Share service</translation>
    </message>
    <message>
        <source>拖放到文件架的文件将通过此服务分享</source>
        <translation>Files dropped on the shelf are shared with this service</translation>
    </message>
    <message>
        <source>当前选择：%1</source>
        <translation>Current choice: %1</translation>
    </message>
</context>
<context>
    <name>ShelfImageActions</name>
    <message>
        <source>Background Removal Failed</source>
        <translation>Background Removal Failed</translation>
    </message>
    <message>
        <source>Image Conversion Failed</source>
        <translation>Image Conversion Failed</translation>
    </message>
    <message>
        <source>PDF Creation Failed</source>
        <translation>PDF Creation Failed</translation>
    </message>
</context>
<context>
    <name>ShelfItemFileActions</name>
    <message>
        <source>Nothing to Compress</source>
        <translation>Nothing to Compress</translation>
    </message>
    <message>
        <source>Pipes and sockets hold no contents that an archive could keep.</source>
        <translation>Pipes and sockets hold no contents that an archive could keep.</translation>
    </message>
    <message>
        <source>Could Not Compress</source>
        <translation>Could Not Compress</translation>
    </message>
    <message>
        <source>The archive could not be made; nothing was added to the shelf.</source>
        <translation>The archive could not be made; nothing was added to the shelf.</translation>
    </message>
    <message>
        <source>the disk is full</source>
        <translation>the disk is full</translation>
    </message>
    <message>
        <source>the items cannot be read</source>
        <translation>the items cannot be read</translation>
    </message>
    <message>
        <source>zip stopped with an error</source>
        <translation>zip stopped with an error</translation>
    </message>
    <message>
        <source>zip said: %1</source>
        <translation>zip said: %1</translation>
    </message>
    <message>
        <source>The archive could not be made (%1); nothing was added to the shelf.</source>
        <translation>The archive could not be made (%1); nothing was added to the shelf.</translation>
    </message>
    <message>
        <source>Rename File</source>
        <translation>Rename File</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>Rename</translation>
    </message>
    <message>
        <source>“%1” already exists. Choose another name.</source>
        <translation>“%1” already exists. Choose another name.</translation>
    </message>
    <message>
        <source>The file could not be renamed: %1</source>
        <translation>The file could not be renamed: %1</translation>
    </message>
</context>
<context>
    <name>ShelfItemMenu</name>
    <message>
        <source>Open</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>Open With</source>
        <translation>Open With</translation>
    </message>
    <message>
        <source>Show in File Manager</source>
        <translation>Show in File Manager</translation>
    </message>
    <message>
        <source>Quick Look</source>
        <translation>Quick Look</translation>
    </message>
    <message>
        <source>Share…</source>
        <translation>Share…</translation>
    </message>
    <message>
        <source>Image Actions</source>
        <translation>Image Actions</translation>
    </message>
    <message>
        <source>Remove Background</source>
        <translation>Remove Background</translation>
    </message>
    <message>
        <source>Convert Image…</source>
        <translation>Convert Image…</translation>
    </message>
    <message>
        <source>Create PDF</source>
        <translation>Create PDF</translation>
    </message>
    <message>
        <source>Compress</source>
        <translation>Compress</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>Rename</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>Copy Path</source>
        <translation>Copy Path</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Remove</translation>
    </message>
</context>
<context>
    <name>ShelfView</name>
    <message>
        <source>Drop files here</source>
        <translation>Drop files here</translation>
    </message>
</context>
<context>
    <name>SystemHubSettings</name>
    <message>
        <source>CPU 使用率</source>
        <translation>CPU usage</translation>
    </message>
    <message>
        <source>内存使用率</source>
        <translation>Memory usage</translation>
    </message>
    <message>
        <source>磁盘占用量</source>
        <translation>Disk usage</translation>
    </message>
    <message>
        <source>后台 App 数量</source>
        <translation>Running apps</translation>
    </message>
    <message>
        <source>实时网速</source>
        <translation>Network speed</translation>
    </message>
    <message>
        <source>本机</source>
        <translation>System</translation>
    </message>
    <message>
        <source>关闭后，灵动岛右侧不显示本机图标。</source>
        <translation>When off, the island shows no System icon on its right.</translation>
    </message>
    <message>
        <source>启用本机</source>
        <translation>Enable System</translation>
    </message>
    <message>
        <source>文件搜索范围</source>
        <translation>File Search Scope</translation>
    </message>
    <message>
        <source>可多选，搜索将覆盖所有勾选范围。未勾选任何项时默认搜索整台电脑。</source>
        <translation>Choose one or more; the search covers every scope ticked. With none ticked, the whole computer is searched.</translation>
    </message>
    <message>
        <source>整台电脑（推荐）</source>
        <translation>Whole computer (recommended)</translation>
    </message>
    <message>
        <source>用户目录（~/）</source>
        <translation>Home folder (~/)</translation>
    </message>
    <message>
        <source>桌面</source>
        <translation>Desktop</translation>
    </message>
    <message>
        <source>指定文件夹</source>
        <translation>Specific folders</translation>
    </message>
    <message>
        <source>粘贴文件夹路径…</source>
        <translation>Paste a folder path…</translation>
    </message>
    <message>
        <source>添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>开启后将同时搜索文件名与文件内容，支持多词拆分匹配（空格分隔），但搜索速度会明显降低。</source>
        <translation>When on, file names and file contents are both searched, and several words (separated by spaces) match separately, but searching is noticeably slower.</translation>
    </message>
    <message>
        <source>模糊搜索</source>
        <translation>Fuzzy search</translation>
    </message>
    <message>
        <source>最大结果数</source>
        <translation>Maximum results</translation>
    </message>
    <message>
        <source>%1 条</source>
        <translation>%1</translation>
    </message>
    <message>
        <source>系统监控</source>
        <translation>System Monitor</translation>
    </message>
    <message>
        <source>最多同时显示 2 个，至少保留 1 个。</source>
        <translation>Up to 2 show at a time; at least 1 stays.</translation>
    </message>
    <message>
        <source>显示系统监控仪表盘</source>
        <translation>Show system monitor gauges</translation>
    </message>
    <message>
        <source>刷新频率</source>
        <translation>Refresh interval</translation>
    </message>
    <message>
        <source>%1 秒</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>移除</source>
        <translation>Remove</translation>
    </message>
</context>
<context>
    <name>SystemHubView</name>
    <message>
        <source>内存</source>
        <translation>Memory</translation>
    </message>
    <message>
        <source>磁盘</source>
        <translation>Disk</translation>
    </message>
    <message>
        <source>应用</source>
        <translation>Apps</translation>
    </message>
    <message>
        <source>网速</source>
        <translation>Network</translation>
    </message>
    <message>
        <source>搜索文件名...</source>
        <translation>Search file names...</translation>
    </message>
    <message>
        <source>输入文件名开始搜索</source>
        <translation>Type a file name to search</translation>
    </message>
    <message>
        <source>未找到匹配文件</source>
        <translation>No matching files</translation>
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
        <translation>Home</translation>
    </message>
    <message>
        <source>Shelf</source>
        <translation>Shelf</translation>
    </message>
</context>
<context>
    <name>UpdaterSettingsView</name>
    <message>
        <source>软件更新</source>
        <translation>Software Update</translation>
    </message>
    <message>
        <source>自动检查更新</source>
        <translation>Automatically check for updates</translation>
    </message>
    <message>
        <source>自动下载更新</source>
        <translation>Automatically download updates</translation>
    </message>
    <message>
        <source>立即检查并安装更新</source>
        <translation>Check and install updates now</translation>
    </message>
    <message>
        <source>开启自动检查更新后，新版本发布时将收到通知。点击「立即检查并安装更新」可手动触发。</source>
        <translation>With automatic checks on, you are notified when a new version is released. Click “Check and install updates now” to check by hand.</translation>
    </message>
</context>
<context>
    <name>WelcomeView</name>
    <message>
        <source>欢迎</source>
        <translation>Welcome</translation>
    </message>
    <message>
        <source>开始使用</source>
        <translation>Get Started</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>屏幕顶部中央的黑色灵动岛：正在播放的音乐、文件架和系统信息。</source>
        <translation>A black island at the top centre of the screen: the playing track, a shelf of files and the system at a glance.</translation>
    </message>
    <message>
        <source>替换正在运行的 Pelmora Island。</source>
        <translation>Replace the Pelmora Island that is running.</translation>
    </message>
    <message>
        <source>也输出日常的诊断信息（默认只输出警告和错误）。</source>
        <translation>Also write the routine diagnostic lines (by default only warnings and errors are written).</translation>
    </message>
    <message>
        <source>no X display: this Wayland session has no XWayland (DISPLAY is not set), and the island needs X11</source>
        <translation>no X display: this Wayland session has no XWayland (DISPLAY is not set), and the island needs X11</translation>
    </message>
    <message>
        <source>no X display: DISPLAY is not set</source>
        <translation>no X display: DISPLAY is not set</translation>
    </message>
    <message>
        <source>no X display: cannot open %1</source>
        <translation>no X display: cannot open %1</translation>
    </message>
</context>
<context>
    <name>pelmora::PackagedSoftwareUpdater</name>
    <message>
        <source>Pelmora Island 随系统的软件包一起更新，请使用系统的软件更新。</source>
        <translation>Pelmora Island is updated with the system’s packages; please use the system’s software updates.</translation>
    </message>
</context>
<context>
    <name>pelmora::DesktopUrlOpener</name>
    <message>
        <source>%1 failed (%2)</source>
        <translation>%1 failed (%2)</translation>
    </message>
    <message>
        <source>: %1</source>
        <translation>: %1</translation>
    </message>
    <message>
        <source>crashed</source>
        <translation>crashed</translation>
    </message>
    <message>
        <source>exit status %1</source>
        <translation>exit status %1</translation>
    </message>
    <message>
        <source>Cannot start %1: %2</source>
        <translation>Cannot start %1: %2</translation>
    </message>
    <message>
        <source>No application opens %1</source>
        <translation>No application opens %1</translation>
    </message>
</context>
</TS>
