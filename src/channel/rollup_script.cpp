/*
 * Builds the roll-up page's script from one JavaScript template and two addresses. The C++ side
 * turns each address into a string literal and puts it in place of a token; the rest runs in the
 * browser. There, each overview element carries its rows as JSON in data-rows, and drawOv parses
 * them, works out the numbers and writes the markup, after which the chart and table get their
 * listeners. The C++ side keeps no state, while the script keeps the open tab in one variable and
 * each channel's winners-or-worst choice on its own element.
 */
#include "channel/rollup_script.hpp"

#include "common/json.hpp"

namespace vt::channel {
namespace {

// A JavaScript string literal that cannot end the script element it stands in.
std::string js_string(std::string_view text) {
  std::string out = Json(std::string(text)).dump(-1, ' ', true, Json::error_handler_t::replace);
  std::string safe;
  // Angle brackets can only come from the text itself, since the quotes that JSON adds hold none,
  // so swapping single characters leaves the literal's syntax whole.
  for (char c : out) {
    if (c == '<') {
      safe += "\\u003c";
    } else if (c == '>') {
      safe += "\\u003e";
    } else {
      safe += c;
    }
  }
  return safe;
}

constexpr std::string_view kScript = R"JS(
(function(){
"use strict";
var ALLOWED=/^https?:\/\/[^\s"'<>`\\]+$/i;
function esch(s){return String(s==null?"":s).replace(/&/g,"&amp;").replace(/</g,"&lt;").replace(/>/g,"&gt;").replace(/"/g,"&quot;").replace(/'/g,"&#39;");}
function fxj(r){return (r>=10?String(Math.round(r)):r.toFixed(1))+"x";}
function med(a){var s=a.slice().sort(function(x,y){return x-y;});var n=s.length;if(!n)return 0;var m=Math.floor(n/2);return n%2?s[m]:(s[m-1]+s[m])/2;}
function grp(n){return Math.round(n).toLocaleString();}
function href(u){return ALLOWED.test(u)?esch(u):"";}
function pic(p){return /^data:image\/jpeg;base64,[A-Za-z0-9+\/=]+$/.test(p||"")?p:"";}
function linkTo(u,inner,cls){var h=href(u);var c=cls?' class="'+cls+'"':"";return h?'<a href="'+h+'" target="_blank" rel="noopener"'+c+'>'+inner+'</a>':'<span'+c+'>'+inner+'</span>';}
var tab="overview";
function show(){
  var sel=document.getElementById("ch");var chosen=sel?sel.value:"";
  document.querySelectorAll("section.chan").forEach(function(s){
    var ch=s.getAttribute("data-ch");
    s.hidden=tab==="all"?ch!=="__all":ch!==chosen;
    s.querySelectorAll(".pane").forEach(function(p){p.hidden=p.getAttribute("data-p")!==tab;});
  });
  var row=document.getElementById("chw");if(row)row.hidden=tab==="all";
}
function dayNum(d){var p=d.split("-");return Date.UTC(+p[0],+p[1]-1,+p[2])/864e5;}
function shade(v,lo,hi){var a=hi>lo?0.04+0.32*(v-lo)/(hi-lo):0.04;return "background:rgba(190,24,93,"+a.toFixed(2)+")";}
function drawOv(el){
  var rows;try{rows=JSON.parse(el.getAttribute("data-rows")||"[]");}catch(e){rows=[];}
  rows=rows.filter(function(r){return r&&r.d;});
  rows.sort(function(a,b){return a.d<b.d?-1:a.d>b.d?1:0;});
  if(!rows.length){el.innerHTML="";return;}
  if(!el._view)el._view="top";
  var days=[];rows.forEach(function(r){if(days.indexOf(r.d)<0)days.push(r.d);});
  var first=days[0],last=days[days.length-1];
  var inRange=rows.filter(function(r){return r.d>=first&&r.d<=last;});
  var views=inRange.map(function(r){return +r.v||0;});
  var typical=med(views)||1;
  var rank=inRange.slice().sort(function(a,b){return (b.v||0)-(a.v||0);});
  var top=rank[0];var maxV=Math.max.apply(null,views);var sum=views.reduce(function(a,b){return a+b;},0);
  var h='<div class="kp4">'+
    '<div><b>'+grp(inRange.length)+'</b><span>videos in this range</span></div>'+
    '<div><b>'+grp(typical)+'</b><span>views on a typical video</span></div>'+
    '<div><b>'+grp(maxV)+'</b><span>your best video</span></div>'+
    '<div><b>'+grp(sum)+'</b><span>total views</span></div></div>';
  h+='<div class="best"><div class="bl">Your best video</div><div class="bn">'+grp(top.v)+'<span> views</span></div>'+
    '<div class="bs">'+esch(top.d)+' · <b>'+fxj(top.v/typical)+'</b> a typical video · the hook: <b>\u201c'+esch(top.h)+'\u201d</b></div></div>';
  var low=el._view==="low";
  var picked=low?rank.slice().reverse().slice(0,5):rank.slice(0,5);
  var three=picked.slice(0,3);var kind=three.length?three[0].t:"";
  var same=three.length>=2&&kind&&three.every(function(r){return r.t===kind;});
  var word=low?"bottom ":"top ";
  var sentence=same?"The "+word+three.length+" all open with a "+esch(kind)+" hook.":"No single hook type links the "+word+three.length+": the spread is the finding.";
  h+='<div class="wt"><span class="wsw"><button data-w="top"'+(low?"":' class="on"')+'>The winners</button><button data-w="low"'+(low?' class="on"':"")+'>The worst</button></span><span>'+sentence+'</span></div>';
  var colours=["#d4a017","#8a8f98","#b06a3b","#4f46e5","#1f7a4d"];
  h+='<div class="wg">';
  picked.forEach(function(r,i){
    var place=low?rank.length-i:i+1;var colour=low?"#94a3b8":colours[i];
    var p=pic(r.p);
    var img=p?'<img class="wi" alt="" src="'+p+'">':'<span class="wi" style="background:linear-gradient(135deg,#be185d22,#be185d66)"></span>';
    var size=(!low&&i===0)?30:24;
    h+='<div class="wc"><span class="wr" style="background:'+colour+'">'+place+'</span>'+linkTo(r.u,img)+
      '<div class="wb"><div class="wv" style="font-size:'+size+'px">'+grp(r.v)+'<span> views</span></div>'+
      '<div class="wm"><b>'+fxj(r.v/typical)+'</b> a typical video · <b>'+grp(r.c||0)+'</b> cuts · <b>'+esch(r.l)+'s</b> long</div>'+
      '<div class="wh">'+esch(r.h)+'</div><div class="wf"><b style="color:#be185d">'+esch(r.t)+'</b> · '+esch(r.d)+'</div></div></div>';
  });
  h+='</div>';
  var pts=[];
  if(inRange.length>=2){
    var d0=dayNum(first),span=Math.max(dayNum(last)-d0,1);var peakV=Math.max(maxV,1);var sd=0,prev=null;
    inRange.forEach(function(r){sd=r.d===prev?sd+1:0;prev=r.d;
      var x=48+((dayNum(r.d)-d0)+0.15*sd)/(span+0.6)*942;var y=230-(r.v||0)/peakV*214;pts.push({x:x,y:y,r:r});});
    var s='<svg viewBox="0 0 1000 260" preserveAspectRatio="none"><defs><linearGradient id="arf" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#a8234e" stop-opacity="0.28"/><stop offset="1" stop-color="#a8234e" stop-opacity="0"/></linearGradient>'+
      '<filter id="glw"><feGaussianBlur stdDeviation="5" result="b"/><feMerge><feMergeNode in="b"/><feMergeNode in="SourceGraphic"/></feMerge></filter></defs>';
    [0,0.5,1].forEach(function(f){var y=230-f*214;s+='<line x1="48" x2="990" y1="'+y+'" y2="'+y+'" stroke="#eee"/><text x="40" y="'+(y+4)+'" text-anchor="end" font-size="12" fill="#6b7280">'+grp(f*maxV)+'</text>';});
    var line=pts.map(function(p){return p.x.toFixed(1)+","+p.y.toFixed(1);}).join(" ");
    s+='<polygon points="'+pts[0].x.toFixed(1)+',230 '+line+' '+pts[pts.length-1].x.toFixed(1)+',230" fill="url(#arf)"/>';
    s+='<polyline points="'+line+'" fill="none" stroke="#a8234e" stroke-width="2.5" stroke-linejoin="round"/>';
    var ty=230-typical/peakV*214;
    s+='<line x1="48" x2="990" y1="'+ty+'" y2="'+ty+'" stroke="#5f6672" stroke-dasharray="6 6" stroke-width="1.3"/><text x="54" y="'+(ty-6)+'" font-size="12.5" fill="#5f6672">typical video · '+grp(typical)+'</text>';
    pts.forEach(function(p){s+='<circle cx="'+p.x.toFixed(1)+'" cy="'+p.y.toFixed(1)+'" r="3" fill="#a8234e"/>';});
    var pk=pts[0];pts.forEach(function(p){if((p.r.v||0)>(pk.r.v||0))pk=p;});
    var anchor=pk.x>700?"end":pk.x<300?"start":"middle";
    s+='<circle cx="'+pk.x.toFixed(1)+'" cy="'+pk.y.toFixed(1)+'" r="8" fill="#a8234e" stroke="#fff" stroke-width="3" filter="url(#glw)"/>';
    s+='<text x="'+pk.x.toFixed(1)+'" y="'+Math.max(pk.y-14,14).toFixed(1)+'" text-anchor="'+anchor+'" font-size="16" font-weight="800" fill="#a8234e">'+grp(pk.r.v)+' views · '+esch(pk.r.d)+'</text>';
    s+='<text x="48" y="252" font-size="12" fill="#6b7280">'+esch(first.slice(5))+'</text><text x="990" y="252" text-anchor="end" font-size="12" fill="#6b7280">'+esch(last.slice(5))+'</text>';
    s+='<line class="hx" x1="0" x2="0" y1="10" y2="230" stroke="#9ca3af" stroke-dasharray="3 3" style="display:none"/><circle class="hd" r="6" fill="#fff" stroke="#a8234e" stroke-width="3" style="display:none"/>';
    s+='<rect class="hh" x="48" y="0" width="952" height="230" fill="transparent"/></svg>';
    h+='<div class="mvcard"><div class="mvh">Views by posting date</div><p class="m">Each dot = one video&#39;s views as of '+esch(el.getAttribute("data-asof"))+'. Snapshot, not live.</p><div class="mvchart">'+s+'<div class="htip"></div></div></div>';
  }
  var cols={l:[],c:[],v:[],x:[]};
  inRange.forEach(function(r){cols.l.push(+r.l||0);cols.c.push(+r.c||0);cols.v.push(+r.v||0);cols.x.push((r.v||0)/typical);});
  function lohi(a){return [Math.min.apply(null,a),Math.max.apply(null,a)];}
  var L=lohi(cols.l),C=lohi(cols.c),V=lohi(cols.v),X=lohi(cols.x);
  h+='<h3>Every video</h3><div class="wrap mvtbl"><table class="st"><thead><tr><th>Platform</th><th>Hook</th><th>Hook type</th><th style="text-align:right">Length</th><th style="text-align:right">Cuts</th><th style="text-align:right">Views</th><th style="text-align:right" title="Views divided by a typical video in this range">vs typical</th><th>Posted</th></tr></thead><tbody>';
  rank.forEach(function(r){
    var u=String(r.u||"");var plat=u.indexOf("instagram")>=0?"Instagram":u.indexOf("tiktok")>=0?"TikTok":"YouTube";
    var l=+r.l||0,c=+r.c||0,v=+r.v||0,x=v/typical;
    h+='<tr><td style="color:#be185d">'+plat+'</td><td class="ht">'+linkTo(u,esch(r.h))+'</td><td>'+esch(r.t)+'</td>'+
      '<td data-v="'+l+'" style="text-align:right;'+shade(l,L[0],L[1])+'">'+Math.round(l)+'s</td>'+
      '<td data-v="'+c+'" style="text-align:right;'+shade(c,C[0],C[1])+'">'+grp(c)+'</td>'+
      '<td data-v="'+v+'" style="text-align:right;'+shade(v,V[0],V[1])+'">'+grp(v)+'</td>'+
      '<td data-v="'+x+'" style="text-align:right;'+shade(x,X[0],X[1])+'">'+fxj(x)+'</td><td>'+esch(r.d)+'</td></tr>';
  });
  h+='</tbody></table></div>';
  el.innerHTML=h;
  el.querySelectorAll(".wsw button").forEach(function(b){b.addEventListener("click",function(){el._view=b.getAttribute("data-w");drawOv(el);});});
  if(pts.length)hoverChart(el.querySelector(".mvchart"),pts);
  el.querySelectorAll("table.st").forEach(sortable);
}
function hoverChart(box,pts){
  var svg=box.querySelector("svg"),hit=box.querySelector(".hh"),gx=box.querySelector(".hx"),gd=box.querySelector(".hd"),tip=box.querySelector(".htip");
  hit.addEventListener("mousemove",function(ev){
    var rect=svg.getBoundingClientRect();var scale=1000/(rect.width||1000);
    var ux=(ev.clientX-rect.left)*scale;var best=pts[0];
    pts.forEach(function(p){if(Math.abs(p.x-ux)<Math.abs(best.x-ux))best=p;});
    gx.setAttribute("x1",best.x);gx.setAttribute("x2",best.x);gd.setAttribute("cx",best.x);gd.setAttribute("cy",best.y);
    gx.style.display="";gd.style.display="";
    tip.innerHTML="<b>"+esch(best.r.d)+"</b><br>"+grp(best.r.v)+" views<br><span style=\"color:#f9a8c9\">"+esch(best.r.h)+"</span>";
    tip.style.display="block";
    var px=best.x/scale;var left=px+12;
    if(left+tip.offsetWidth>rect.width)left=px-12-tip.offsetWidth;
    tip.style.left=left+"px";tip.style.top="8px";
  });
  hit.addEventListener("mouseleave",function(){gx.style.display="none";gd.style.display="none";tip.style.display="none";});
}
function sortable(table){
  if(table._sortable)return;table._sortable=true;
  var dirs={};
  table.querySelectorAll("thead th").forEach(function(th,i){
    th.addEventListener("click",function(){
      var down=!dirs[i];dirs[i]=down;
      var body=table.tBodies[0];var rows=Array.prototype.slice.call(body.rows);
      rows.sort(function(a,b){
        var ca=a.cells[i],cb=b.cells[i];if(!ca||!cb)return 0;
        var r;
        if(ca.hasAttribute("data-v")&&cb.hasAttribute("data-v"))r=parseFloat(ca.getAttribute("data-v"))-parseFloat(cb.getAttribute("data-v"));
        else r=ca.textContent.localeCompare(cb.textContent);
        return down?-r:r;
      });
      rows.forEach(function(r){body.appendChild(r);});
    });
  });
}
var VENDOR=__VENDOR__,PROMO=__PROMO__;
function closeDialog(){document.querySelectorAll(".mvov").forEach(function(o){o.remove();});}
var G='<svg width="18" height="18" viewBox="0 0 48 48" aria-hidden="true" style="border:0;padding:0;background:none"><path fill="#EA4335" d="M24 9.5c3.5 0 6.6 1.2 9.1 3.6l6.8-6.8C35.8 2.4 30.3 0 24 0 14.6 0 6.6 5.4 2.7 13.3l7.9 6.2C12.5 13.6 17.8 9.5 24 9.5z"/><path fill="#4285F4" d="M46.5 24.5c0-1.6-.1-3.1-.4-4.5H24v9h12.7c-.6 3-2.3 5.5-4.8 7.2l7.6 5.9c4.4-4.1 7-10.1 7-17.6z"/><path fill="#FBBC05" d="M10.6 28.7c-.5-1.4-.8-3-.8-4.7s.3-3.2.8-4.7l-7.9-6.2C1 16.6 0 20.2 0 24s1 7.4 2.7 10.9l7.9-6.2z"/><path fill="#34A853" d="M24 48c6.5 0 11.9-2.1 15.9-5.8l-7.6-5.9c-2.1 1.4-4.9 2.3-8.3 2.3-6.2 0-11.5-4.1-13.4-9.8l-7.9 6.2C6.6 42.6 14.6 48 24 48z"/></svg>';
function promo(){
  closeDialog();
  var ov=document.createElement("div");ov.className="mvov";
  var box=document.createElement("div");box.className="mvbox";box.setAttribute("role","dialog");box.setAttribute("aria-modal","true");
  box.innerHTML='<button class="mvx" aria-label="Close">\u00d7</button><b>Make your next batch in Montavo</b>'+
    '<p>Montavo applies structured volume: many versions of your hooks, bodies and CTAs, published and measured to see which win. <a class="mvlm" href="'+esch(PROMO)+'" target="_blank" rel="noopener">Learn more \u2197</a></p>'+
    '<ul class="mvl"><li>Create campaigns, with several batches in each.</li><li>Upload videos, pick hooks, bodies and CTAs, and test captions, scenes and audio.</li><li>Publish up to 100 times a day across channels and accounts.</li><li>See results for each account in real time.</li></ul>'+
    '<p class="mvf"><a href="#" data-dlapp="1">Making and downloading videos is free forever</a> in the app on your computer.</p>'+
    '<button class="mvg">'+G+' Continue with Google</button><p class="mvn">Opens your Montavo Campaigns page.</p>';
  ov.appendChild(box);document.body.appendChild(ov);
  ov.addEventListener("click",function(ev){if(ev.target===ov)closeDialog();});
  box.querySelector(".mvx").addEventListener("click",closeDialog);
  box.querySelector(".mvg").addEventListener("click",function(){
    var to=VENDOR+"/qvl/auth/google?next="+encodeURIComponent("/qvl/montavo/");
    try{window.top.location.href=to;}catch(e){window.open(to,"_blank","noopener");}
  });
  box.querySelector("[data-dlapp]").addEventListener("click",function(ev){ev.preventDefault();download(box);});
}
function download(box){
  box.innerHTML='<button class="mvx" aria-label="Close">\u00d7</button><button class="mvback">\u2190 Back</button><b>Get the free Veltrada app</b>'+
    '<p>Make and download videos on your computer, free forever. Windows only for now.</p>'+
    '<a class="mvdl" href="'+esch(VENDOR)+'/qvl/public/download/windows">Download free app (Windows)</a>'+
    '<div class="mvwarn"><p class="mvwl" style="font-weight:600">Windows warns about every new app. Ours is safe to keep:</p><p class="mvwl">Nothing uploaded. Your videos stay on your computer.</p>'+
    '<div class="mvst"><i>1</i>In the browser: <b>\u22ef</b> \u2192 <b>Keep</b> \u2192 <b>Keep anyway</b></div>'+
    '<div class="mvst"><i>2</i>When it opens: <b>More info</b> \u2192 <b>Run anyway</b></div></div>';
  box.querySelector(".mvx").addEventListener("click",closeDialog);
  box.querySelector(".mvback").addEventListener("click",function(){closeDialog();var m=document.querySelector("[data-mv]");if(m)m.click();});
}
document.addEventListener("click",function(ev){
  var t=ev.target;if(!t||!t.closest)return;
  var go=t.closest("[data-go]");
  if(go){ev.preventDefault();var b=document.querySelector('#tabs button[data-t="'+go.getAttribute("data-go")+'"]');if(b)b.click();window.scrollTo(0,0);return;}
  var mv=t.closest("[data-mv]");
  if(mv){ev.preventDefault();promo();}
});
document.querySelectorAll("#tabs button").forEach(function(b){
  b.addEventListener("click",function(){
    tab=b.getAttribute("data-t");
    document.querySelectorAll("#tabs button").forEach(function(o){o.classList.toggle("on",o===b);});
    show();
  });
});
var sel=document.getElementById("ch");if(sel)sel.addEventListener("change",show);
document.querySelectorAll(".ov").forEach(drawOv);
document.querySelectorAll("table.st").forEach(sortable);
show();
})();
)JS";

// Changes the first match only, so a token may stand just once in the template; a second copy
// would reach the browser unreplaced. A token that is not found leaves the text as it is without
// any error, so renaming one in the template means renaming it in rollup_script too.
void replace(std::string& text, std::string_view what, const std::string& with) {
  auto at = text.find(what);
  // Replacing at npos would throw std::out_of_range, hence the test.
  if (at != std::string::npos) text.replace(at, what.size(), with);
}

}  // namespace

// The page has to supply the elements the script looks up. The select ch names the channel whose
// section shows, by equality with the section's data-ch; on the tab "all" only the section marked
// __all shows and the row chw is hidden. Inside a section, a pane shows when its data-p equals the
// tab. Tab buttons sit in #tabs and name their tab in data-t, an element with data-go clicks the
// button of that name, and one with data-mv opens the dialog. The result has no script tags, so
// the caller adds them.
std::string rollup_script(std::string_view vendor, std::string_view promo_video) {
  // Multiples in the overview rest on the median views, or 1 when that is 0: views of 100, 300 and
  // 900 give 300, so the best reads 3.0x. The chart needs two rows and puts the first date at x 48
  // in a box 1000 wide. With 10 days between first and last, day 5 lands at 48 + 5 / 10.6 * 942,
  // about 492, and a second video that day at about 506, so both can be seen. Half the peak's
  // views gives y 123. Span and peak are at least 1, which avoids dividing by zero.
  std::string script(kScript);
  // VENDOR is joined with paths that begin with a slash, so the address is expected without one at
  // its end. It serves the Google sign-in and the Windows download. Sign-in tries to move the top
  // window, which matters when the page sits in a frame, and opens a new tab if the browser
  // refuses with an exception.
  replace(script, "__VENDOR__", js_string(vendor));
  // PROMO is escaped by esch where the dialog uses it as a link's address. promo calls closeDialog
  // first, so dialogs do not pile up. download refills the same box, which discards the old
  // buttons, so it attaches the close and back handlers anew. Back removes the dialog and clicks
  // the first data-mv element on the page to open it again.
  replace(script, "__PROMO__", js_string(promo_video));
  // At the script's end the overviews are drawn before sortable goes over the tables, and its
  // _sortable mark keeps a table that drawOv has already wired from being wired twice. Switching
  // winners and worst replaces the element's whole markup, so drawOv attaches its listeners again,
  // while _view survives on the element. A heading's first click sorts downwards, by data-v where
  // both cells have it, so 1,200 ranks above 900 whatever the text. The chart read-out scales
  // pointer pixels by 1000 / width: in a chart 500 pixels wide, pixel 250 is x 500, and the
  // nearest dot wins.
  return script;
}

}  // namespace vt::channel
